// Wall-clock time of every processBlock call: real-time factor, and the worst block against the mean.
#include "ProcessorBench.h"
#include "common/OpenRig.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <limits>
#include <map>
#include <numeric>

namespace osvbench
{
namespace
{
// Times are microseconds per processBlock call; realTime is a plain ratio, where 100 means the
// audio was processed in a hundredth of its own duration.
struct Figures
{
    double meanUs, p99Us, worstUs, realTime;
};

// Expects a rig that open has already settled, because every block from the first one on enters
// the figures, with no warm-up of its own.
Figures measure (Rig& rig, int block, double seconds)
{
    const int blocks = rig.blocksFor (seconds, block);
    // Sized before the loop, so storing a time never allocates between two measured blocks.
    std::vector<double> us ((size_t) blocks);
    for (auto& t : us)
    {
        // The copy of the input stays outside the two clock readings.
        rig.fill();
        const auto begin = std::chrono::steady_clock::now();
        rig.run();
        const auto end = std::chrono::steady_clock::now();
        t = std::chrono::duration<double, std::micro> (end - begin).count();
    }
    const double total = std::accumulate (us.begin(), us.end(), 0.0);
    std::vector<double> sorted = us;
    std::sort (sorted.begin(), sorted.end());
    const double audioUs = 1.0e6 * blocks * block / kSampleRate;
    // The percentile is the sorted entry at the truncated index. For 10 s at block 512 there are
    // 938 blocks, so 0.99 * 937 gives index 927, which leaves ten slower blocks above it.
    return { total / blocks, sorted[(size_t) (0.99 * (blocks - 1))], sorted.back(), audioUs / total };
}
} // namespace

// Denormal input must cost no more than silence: the block path runs with denormals flushed.
int runInputKinds (double seconds)
{
    std::printf ("\nInput kinds, empty chains, 3 bands, block 128: mean us per block, and against silence\n\n");
    std::printf ("%-7s | %10s %10s %10s | %12s %12s\n", "mode", "silence", "denormals", "noise", "denorm/silent",
                 "noise/silent");
    std::printf ("--------+----------------------------------+--------------------------\n");
    // Picks the empty zero-latency chain and the linear one by position, so these indices must
    // follow any reordering of kChains.
    for (const auto& chain : { kChains[0], kChains[4] })
    {
        double mean[3] {};
        for (int kind = 0; kind < 3; ++kind)
        {
            // A fresh rig for each kind, so no filter or convolver state from the previous input
            // carries over into the next figure.
            Rig rig;
            if (! openOrSay (rig, kSetUpFailure, Config { chain, 3, 128 }))
                return 1;
            // Kind 2 keeps the noise that open put there. Kind 1 cycles through 1 to 64 times the
            // smallest denormal, about 1.4e-45 to 9e-44, which stays far below the smallest normal
            // float (about 1.2e-38), so every sample is a denormal.
            if (kind < 2)
                for (auto& channel : rig.input)
                    for (size_t i = 0; i < channel.size(); ++i)
                        channel[i] = kind == 0 ? 0.0f : std::numeric_limits<float>::denorm_min() * (float) (1 + i % 64);
            mean[kind] = measure (rig, 128, seconds).meanUs;
        }
        // Both ratios divide by the silence mean of the same mode, so 1.00 means the input kind
        // costs nothing extra.
        std::printf ("%-7s | %10.2f %10.2f %10.2f | %12.2f %12.2f\n", chain.mode == 1 ? "linear" : "zero",
                     mean[0], mean[1], mean[2], mean[1] / mean[0], mean[2] / mean[0]);
    }
    return 0;
}

int runTiming (double seconds)
{
    std::printf ("Whole processor, stereo, %.0f Hz, default crossovers (zero latency; the linear rows in linear phase); %.1f s of noise per row\n",
                 kSampleRate, seconds);
    std::printf ("Chains: empty, N OsvGain fixtures (VST3), or one LSP parametric equalizer x16 (LV2) in every active band.\n"
                 "Times of processBlock calls.\n");
    std::printf ("x realtime = audio time / processing time; vs empty = this row's mean / the empty-chain mean\n");
    std::printf ("(worst blocks include any preemption by other processes: on a loaded machine read p99 too)\n\n");
    std::printf ("%-7s %5s %5s | %9s %9s %9s | %10s %8s | %10s %8s\n", "chain", "bands", "block", "mean us",
                 "p99 us", "worst us", "worst/mean", "p99/mean", "x realtime", "vs empty");
    std::printf ("--------------------+-------------------------------+---------------------+--------------------\n");

    // Filled while the rows are printed, and read by the rows of the later chains. This works
    // because forEachConfig visits the empty chain at every band count and block size before any
    // other chain.
    std::map<std::pair<int, int>, double> emptyMean;  // (bands, block) -> mean µs with empty chains
    const bool opened = forEachConfig ([&] (Rig& rig, const Config& config) {
        const auto& [chain, bands, block] = config;
        const auto f = measure (rig, block, seconds);
        // The linear chain has no gains either, so the mode is tested too; otherwise its rows
        // would overwrite the reference and compare with themselves.
        if (chain.gainsPerBand == 0 && chain.mode == 0)
            emptyMean[{ bands, block }] = f.meanUs;
        std::printf ("%-7s %5d %5d | %9.2f %9.2f %9.2f | %10.1f %8.2f | %10.0f %8.2f\n", chain.name, bands, block,
                     f.meanUs, f.p99Us, f.worstUs, f.worstUs / f.meanUs, f.p99Us / f.meanUs, f.realTime,
                     f.meanUs / emptyMean[{ bands, block }]);
        // Shows each row as soon as it is measured, even when the output goes to a pipe or file.
        std::fflush (stdout);
        // A rule under each chain's rows.
        if (bands == kBandCounts[std::size (kBandCounts) - 1] && block == kBlockSizes[std::size (kBlockSizes) - 1])
            std::printf ("--------------------+-------------------------------+---------------------+--------------------\n");
    });
    // The input kinds are measured only after the whole main table succeeded.
    if (! opened)
        return 1;
    return runInputKinds (seconds);
}
} // namespace osvbench
