/*
 * Brings a processor into a steady state for one configuration and feeds it blocks of noise.
 * Opening a rig applies layout and parameters, prepares, loads the chains, then alternates message
 * pumping with audio until the change has gone through, and finally checks the result. After that,
 * fill and run make up one block step, with the noise position carried from step to step. The
 * other members use the processor and buffers that open creates, so it has to succeed first. A
 * nested loop over chains, bands and block sizes gives each configuration its own rig.
 */
#include "ProcessorBench.h"

#include "TestSupport.h"
#include "common/Noise.h"
#include "common/OpenRig.h"
#include "common/RigSetUp.h"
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
constexpr unsigned kNoiseSeed = 99u;
constexpr float kNoiseAmplitude = 0.5f;

// One instance of the LV2 plug-in `uri` from the system's LV2 folders; null with a reason when there
// is none. The format (and the plug-in data it loads) lives as long as the benchmark.
std::unique_ptr<juce::AudioPluginInstance> createLv2 (const char* uri, int block, juce::String& message)
{
    // Static, so the format is created on the first call and shared by every later instance.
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
    // The parameter counts from zero: 2 bands are set as 0, 5 bands as 3.
    setParameter (*processor, "bands", (float) (config.bands - 2));
    processor->prepareToPlay (kSampleRate, config.block);

    const auto make = [&] (juce::String& message) {
        return config.chain.lv2Uri != nullptr
                   ? createLv2 (config.chain.lv2Uri, config.block, message)
                   : osvtest::loadPlugin (osvtest::fixture ("OsvGain"), kSampleRate, config.block, &message);
    };
    if (! fillSlots (*processor, config.bands, config.chain.gainsPerBand,
                     config.chain.lv2Uri != nullptr ? config.chain.lv2Uri : "OsvGain", make, error))
        return false;
    osvtest::pumpMessages (kSettleMilliseconds);

    fillNoise ({ &input[0], &input[1] }, kNoiseLength, kNoiseSeed, kNoiseAmplitude);
    block.setSize (2, config.block);
    position = 0;

    // Rounds up to whole blocks: 24000 samples at block 512 take 47 blocks.
    for (int done = 0; done < (int) (kSettleSeconds * kSampleRate); done += config.block)
    {
        fill();
        run();
    }
    osvtest::pumpMessages (kSettleMilliseconds);
    // In linear phase, no kernel hand-over may still be under way when measuring starts.
    const auto& splitter = processor->getLinearSplitter();
    // A crossover counts as busy while it fades between kernels or still has a next one waiting.
    // There is one crossover fewer than there are bands.
    const auto handingOver = [&]
    {
        for (int k = 0; k < config.bands - 1; ++k)
            if (splitter.getCrossover (k).isCrossfading() || splitter.getCrossover (k).getNext() != nullptr)
                return true;
        return false;
    };
    // Bounded to another half second of audio, so a hand-over that never ends cannot hang the
    // benchmark. Zero latency skips the loop.
    for (int done = 0; config.chain.mode == 1 && handingOver() && done < (int) (kSettleSeconds * kSampleRate); done += config.block)
    {
        fill();
        run();
    }
    // Compares what the processor is actually running with what was asked for, since setting
    // parameters alone does not prove that the switch took place.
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
    // Starts over when a whole block no longer fits, so a block is never split across the end. The
    // noise holds 65536 samples, a multiple of each block size, so none are skipped. A block must
    // not be longer than the noise.
    if (position + n > kNoiseLength)
        position = 0;
    // processBlock works in place, so the buffer holds the previous output and needs fresh input
    // before each run.
    for (int c = 0; c < 2; ++c)
        block.copyFrom (c, 0, input[c].data() + position, n);
    position += n;
}

int Rig::blocksFor (double seconds, int blockSize) const noexcept
{
    // Zero latency has no partitions; 1 makes the period equal to the block size.
    const int partition = processor->getActiveMode() == 1 ? processor->getLinearSplitter().getCrossover (0).getPartition() : 1;
    // For powers of two the larger is a multiple of the smaller, so the period holds whole blocks
    // and whole partitions.
    const int period = std::max (partition, blockSize);  // both powers of two
    // Rounds up, with at least one period. For example, 0.25 s with a partition of 1024 and block
    // 64 gives 12 periods, hence 192 blocks.
    const int periods = std::max (1, (int) std::ceil (seconds * kSampleRate / period));
    return periods * period / blockSize;
}

bool forEachConfig (const std::function<void (Rig&, const Config&)>& measure)
{
    for (const auto& chain : kChains)
        for (const int bands : kBandCounts)
            for (const int block : kBlockSizes)
            {
                const Config config { chain, bands, block };
                // Destroyed before the next configuration opens, so only one processor and its
                // plug-ins exist at a time.
                Rig rig;
                if (! openOrSay (rig, kSetUpFailure, config))
                    return false;
                measure (rig, config);
            }
    return true;
}
} // namespace osvbench
