#include "EditorBench.h"

#include "TestSupport.h"

#include <cmath>
#include <cstdio>

namespace osvbench
{
namespace
{
constexpr int kNoiseLength = 1 << 16;    // samples of noise the blocks cycle through
constexpr int kSettleMilliseconds = 50;  // message loop after loading: publishes, latency reports
constexpr double kSettleSeconds = 0.5;   // audio after loading: band fades and switch-over done
constexpr int kWarmFrames = 40;          // the curve has risen from the floor, glyphs are cached

void setParameter (OskaveraAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

bool Rig::open (std::string& error)
{
    osvtest::initialiseJuce();
    processor = std::make_unique<OskaveraAudioProcessor>();
    if (! osvtest::setMainLayout (*processor, 2))
    {
        error = "the processor refuses a stereo layout";
        return false;
    }
    setParameter (*processor, "bands", (float) (kBands - 2));
    processor->setRateAndBufferSizeDetails (kSampleRate, kBlock);
    processor->prepareToPlay (kSampleRate, kBlock);

    const auto gain = osvtest::fixture ("OsvGain");
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, gain.getFullPathName());
    if (found.isEmpty())
    {
        error = "no plug-in in " + gain.getFullPathName().toStdString() + " (build osv_fixtures)";
        return false;
    }
    // Something known, so that the welcome view stays hidden.
    processor->library->knownList.addType (*found[0]);

    for (int b = 0; b < kBands; ++b)
        for (int slot = 0; slot < osv::Host::kSlotsPerBand; ++slot)
        {
            juce::String message;
            auto instance = osvtest::loadPlugin (gain, kSampleRate, kBlock, &message);
            if (instance == nullptr || ! processor->host.load (b, slot, std::move (instance), message))
            {
                error = "cannot load OsvGain: " + message.toStdString();
                return false;
            }
        }
    osvtest::pumpMessages (kSettleMilliseconds);

    unsigned seed = 99u;
    for (auto& channel : input)
    {
        channel.resize (kNoiseLength);
        for (auto& v : channel)
        {
            seed = seed * 1664525u + 1013904223u;  // Numerical Recipes LCG
            v = ((float) (seed >> 8) / 8388608.0f - 1.0f) * 0.25f;  // about -15 dBFS RMS
        }
    }
    block.setSize (2, kBlock);
    for (int done = 0; done < (int) (kSettleSeconds * kSampleRate); done += kTickSamples)
        play();
    osvtest::pumpMessages (kSettleMilliseconds);

    int loaded = 0;
    for (int b = 0; b < kBands; ++b)
        for (const auto& slot : processor->host.slots[b])
            loaded += slot.instance != nullptr ? 1 : 0;
    if (processor->getActiveBands() != kBands || loaded != kBands * osv::Host::kSlotsPerBand)
    {
        error = "the processor did not settle on 5 bands with 40 plug-ins";
        return false;
    }

    editor.reset (dynamic_cast<OskaveraEditor*> (processor->createEditorIfNeeded()));
    if (editor == nullptr)
    {
        error = "the processor made no OskaveraEditor";
        return false;
    }
    // The benchmark ticks the editor itself.
    editor->stopTimer();
    if (editor->manager.isVisible())
    {
        error = "the plug-in manager covers the editor";
        return false;
    }
    setZoom (1.0f);
    return true;
}

Rig::~Rig()
{
    g.reset();
    editor.reset();
    processor.reset();
}

void Rig::setZoom (float zoom)
{
    editor->setSize ((int) std::lround (kBaseWidth * zoom), (int) std::lround (kBaseHeight * zoom));
    g.reset();
    image = juce::Image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
    g = std::make_unique<juce::Graphics> (image);
    for (int i = 0; i < kWarmFrames; ++i)
    {
        play();
        tick();
        repaint();
    }
}

void Rig::repaintSpectrumArea()
{
    auto& spectrum = editor->spectrum;
    juce::RectangleList<int> area;
    for (const auto& r : spectrum.lastTickRepaint())
        area.add (editor->getLocalArea (&spectrum, r.toFloat()).getSmallestIntegerContainer());
    if (area.isEmpty())
        return;
    for (const auto& r : area)
        image.clear (r);
    juce::Graphics::ScopedSaveState saved (*g);
    g->reduceClipRegion (area);
    editor->paintEntireComponent (*g, true);
}

void Rig::play() noexcept
{
    for (samplesOwed += kTickSamples; samplesOwed >= kBlock; samplesOwed -= kBlock)
    {
        if (position + kBlock > kNoiseLength)
            position = 0;
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input[c].data() + position, kBlock);
        position += kBlock;
        processor->processBlock (block, midi);
    }
}

int writeFrames (const char* dir)
{
    Rig rig;
    std::string error;
    if (! rig.open (error))
    {
        std::fprintf (stderr, "cannot set up the editor benchmark: %s\n", error.c_str());
        return 1;
    }
    for (const float zoom : kZooms)
    {
        rig.setZoom (zoom);
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (dir).getChildFile (
            "editor_" + juce::String (zoom, 1) + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (rig.image, out))
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        std::printf ("%s\n", file.getFullPathName().toRawUTF8());
    }
    return 0;
}
} // namespace osvbench
