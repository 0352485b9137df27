/*
 * Sets up a processor with its editor for the editor benchmarks and drives both by hand, with no
 * window or audio device. open() builds the processor, loads the same fixture plug-in into the
 * slots of every band and plays noise until the state has settled, and only then creates the
 * editor. It has to succeed before setZoom(), repaintSpectrumArea() or play() is used, because
 * they rely on the processor or editor made there. Audio goes from the looped noise through play()
 * into the processor, while painting goes through one Graphics context into an off-screen image
 * that setZoom() replaces together with it.
 */
#include "EditorBench.h"

#include "TestSupport.h"
#include "common/Noise.h"
#include "common/OpenRig.h"
#include "common/RigSetUp.h"

#include <cmath>

namespace osvbench
{
namespace
{
constexpr int kNoiseLength = 1 << 16;    // samples of noise the blocks cycle through
constexpr int kSettleMilliseconds = 50;  // message loop after loading: publishes, latency reports
constexpr double kSettleSeconds = 0.5;   // audio after loading: band fades and switch-over done
constexpr int kWarmFrames = 40;          // the curve has risen from the floor, glyphs are cached
constexpr unsigned kNoiseSeed = 99u;
constexpr float kNoiseAmplitude = 0.25f;  // about -15 dBFS RMS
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
    // The parameter value counts from two bands, so five bands are set as 3. The check on
    // getActiveBands() further down fails if the two ever disagree.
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
    processor->library->plugins().addType (*found[0]);

    const auto loadGain = [&] (juce::String& message) { return osvtest::loadPlugin (gain, kSampleRate, kBlock, &message); };
    if (! fillSlots (*processor, kBands, osv::Host::kSlotsPerBand, "OsvGain", loadGain, error))
        return false;
    osvtest::pumpMessages (kSettleMilliseconds);

    fillNoise ({ &input[0], &input[1] }, kNoiseLength, kNoiseSeed, kNoiseAmplitude);
    block.setSize (2, kBlock);
    // Each play() accounts for one tick of audio, so the loop advances in ticks, not in blocks. No
    // editor exists yet, so nothing is drawn during this stretch.
    for (int done = 0; done < (int) (kSettleSeconds * kSampleRate); done += kTickSamples)
        play();
    osvtest::pumpMessages (kSettleMilliseconds);

    // Counts real instances across the bands, so a slot that stayed empty makes open() fail
    // instead of quietly making the benchmark cheaper. Five bands of eight slots give the 40 in
    // the message.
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
    if (editor->manager().isVisible())
    {
        error = "the plug-in manager covers the editor";
        return false;
    }
    setZoom (1.0f);
    return true;
}

Rig::~Rig()
{
    // Runs from dependant to dependency: the context draws into the image, and a JUCE editor
    // refers to its processor, so the processor has to go last.
    g.reset();
    editor.reset();
    processor.reset();
}

void Rig::setZoom (float zoom)
{
    editor->setSize ((int) std::lround (kBaseWidth * zoom), (int) std::lround (kBaseHeight * zoom));
    // The old context still draws into the old image, so it goes before the image is replaced. The
    // new pair has the pixel size of the resized editor.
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
    // Redraws only what the spectrum's last tick marked. The rectangles are in the spectrum's
    // coordinates, so they are mapped to the editor and rounded outwards to whole pixels, which
    // keeps partly covered edge pixels inside the area.
    auto& spectrum = editor->spectrum();
    juce::RectangleList<int> area;
    for (const auto& r : spectrum.lastTickRepaint())
        area.add (editor->getLocalArea (&spectrum, r.toFloat()).getSmallestIntegerContainer());
    if (area.isEmpty())
        return;
    // The image has an alpha channel and keeps its old pixels, so translucent drawing would build
    // up from call to call without this clear.
    for (const auto& r : area)
        image.clear (r);
    // reduceClipRegion() can only shrink the clip. The saved state restores it on return,
    // otherwise later paints through the same context would stay confined to this area.
    juce::Graphics::ScopedSaveState saved (*g);
    g->reduceClipRegion (area);
    editor->paintEntireComponent (*g, true);
}

void Rig::play() noexcept
{
    // A tick need not be a whole number of blocks, so the remainder is carried over. With a tick
    // of 1600 samples and blocks of 512, for example, a first call from zero runs three blocks and
    // leaves 64 samples owed.
    for (samplesOwed += kTickSamples; samplesOwed >= kBlock; samplesOwed -= kBlock)
    {
        // A block is copied in one piece, so the position returns to the start when fewer than
        // kBlock samples remain.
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
    if (! openOrSay (rig, kSetUpFailure))
        return 1;
    for (const float zoom : kZooms)
    {
        // setZoom() ends with a repaint, so the image already holds a finished frame to write. A
        // zoom of 1 gives the name editor_1.0.png.
        rig.setZoom (zoom);
        if (! writePng (rig.image, dir, "editor_" + juce::String (zoom, 1) + ".png"))
            return 1;
    }
    return 0;
}
} // namespace osvbench
