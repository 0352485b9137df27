#include "ProcessorBench.h"

#include "TestSupport.h"
#include "library/Lv2Format.h"

#include <algorithm>
#include <cmath>

namespace osvbench
{
namespace
{
constexpr int kNoiseLength = 1 << 16;      // samples of noise the blocks cycle through
constexpr int kSettleMilliseconds = 50;    // message loop after loading: publishes, latency reports
constexpr double kSettleSeconds = 0.5;     // audio after loading: band fades and switch-over done

void setParameter (OskaveraAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// One instance of the LV2 plug-in `uri` from the system's LV2 folders; null with a reason when there
// is none. The format (and the plug-in data it loads) lives as long as the benchmark.
std::unique_ptr<juce::AudioPluginInstance> createLv2 (const char* uri, int block, juce::String& message)
{
    static osv::Lv2Format format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, uri);
    if (found.isEmpty())
    {
        message = juce::String (uri) + " is not installed (Debian's lsp-plugins-lv2)";
        return nullptr;
    }
    return format.createInstanceFromDescription (*found[0], kSampleRate, block, message);
}
} // namespace

bool Rig::open (const Config& config, std::string& error)
{
    osvtest::initialiseJuce();
    processor = std::make_unique<OskaveraAudioProcessor>();
    const auto stereo = juce::AudioChannelSet::stereo();
    if (! processor->setBusesLayout ({ { stereo }, { stereo } }))
    {
        error = "the processor refuses a stereo layout";
        return false;
    }
    setParameter (*processor, "mode", (float) config.chain.mode);
    setParameter (*processor, "bands", (float) (config.bands - 2));
    processor->prepareToPlay (kSampleRate, config.block);

    for (int b = 0; b < config.bands; ++b)
        for (int slot = 0; slot < config.chain.gainsPerBand; ++slot)
        {
            juce::String message;
            auto instance = config.chain.lv2Uri != nullptr
                              ? createLv2 (config.chain.lv2Uri, config.block, message)
                              : osvtest::loadPlugin (osvtest::fixture ("OsvGain"), kSampleRate, config.block, &message);
            if (instance == nullptr || ! processor->host.load (b, slot, std::move (instance), message))
            {
                error = std::string ("cannot load ") + (config.chain.lv2Uri != nullptr ? config.chain.lv2Uri : "OsvGain")
                        + ": " + message.toStdString();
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
            v = ((float) (seed >> 8) / 8388608.0f - 1.0f) * 0.5f;
        }
    }
    block.setSize (2, config.block);
    position = 0;

    for (int done = 0; done < (int) (kSettleSeconds * kSampleRate); done += config.block)
    {
        fill();
        run();
    }
    osvtest::pumpMessages (kSettleMilliseconds);
    // In linear phase, no kernel hand-over may still be under way when measuring starts.
    const auto& splitter = processor->getLinearSplitter();
    const auto handingOver = [&]
    {
        for (int k = 0; k < config.bands - 1; ++k)
            if (splitter.getCrossover (k).isCrossfading() || splitter.getCrossover (k).getNext() != nullptr)
                return true;
        return false;
    };
    for (int done = 0; config.chain.mode == 1 && handingOver() && done < (int) (kSettleSeconds * kSampleRate); done += config.block)
    {
        fill();
        run();
    }
    if (processor->getActiveBands() != config.bands || processor->getActiveMode() != config.chain.mode
        || processor->host.current == nullptr
        || processor->host.current->bandCount != config.bands)
    {
        error = "the processor did not settle on " + std::to_string (config.bands) + " bands";
        return false;
    }
    return true;
}

void Rig::fill() noexcept
{
    const int n = block.getNumSamples();
    if (position + n > kNoiseLength)
        position = 0;
    for (int c = 0; c < 2; ++c)
        block.copyFrom (c, 0, input[c].data() + position, n);
    position += n;
}

int Rig::blocksFor (double seconds, int blockSize) const noexcept
{
    const int partition = processor->getActiveMode() == 1 ? processor->getLinearSplitter().getCrossover (0).getPartition() : 1;
    const int period = std::max (partition, blockSize);  // both powers of two
    const int periods = std::max (1, (int) std::ceil (seconds * kSampleRate / period));
    return periods * period / blockSize;
}
} // namespace osvbench
