// Instructions per sample of the whole processor under callgrind: only the measured blocks are
// instrumented and only processBlock is collected (so callgrind runs with --collect-atstart=no);
// each configuration is dumped as its own labelled profile part.
#include "ProcessorBench.h"
#include "common/Callgrind.h"

#include <cstdio>
#include <map>
#include <tuple>

namespace osvbench
{
// Relies on forEachConfig to open and settle each rig before the lambda runs, so loading and
// warm-up fall outside the counted stretch. The exit code is 1 both when the callgrind check fails
// and when a configuration cannot be set up.
int runInstructions (double seconds)
{
    if (! underCallgrind (Collecting::toggledOnly))
        return 1;
    const bool opened = forEachConfig ([&] (Rig& rig, const Config& config) {
        const int blocks = rig.blocksFor (seconds, config.block);
        beginCount();
        for (int i = 0; i < blocks; ++i)
        {
            rig.fill();
            CALLGRIND_TOGGLE_COLLECT;  // on for processBlock only, not for the copy of the input
            rig.run();
            CALLGRIND_TOGGLE_COLLECT;
        }
        // The label carries the number of samples so that a total can later be turned into a
        // figure per sample. With 0.25 s, block 512 and zero latency, blocksFor gives 24 blocks,
        // so the label ends in 12288.
        endCount (partLabel (kLabelPrefix, config.chain.name, config.bands, config.block, blocks * config.block));
    });
    return opened ? 0 : 1;
}

int printInstructionTable (const std::vector<std::string>& files)
{
    // (chain order, bands, block) -> instructions per sample
    std::map<std::tuple<int, int, int>, double> perSample;
    // Turns a chain name back into its index in kChains, which makes the map's key follow the
    // table's row order. A name not in kChains stores nothing and returns false; a second part for
    // the same configuration replaces the first.
    const auto keep = [&] (const std::string& name, int bands, int block, double instructions) {
        bool kept = false;
        for (int k = 0; k < (int) std::size (kChains); ++k)
            if (name == kChains[k].name)
            {
                perSample[{ k, bands, block }] = instructions;
                kept = true;
            }
        return kept;
    };
    if (! readCallgrindParts<std::string, int, int> (files, kLabelPrefix, keep))
        return 1;

    std::printf ("Whole processor, stereo, %.0f Hz (zero latency; the linear row in linear phase): instructions per stereo sample under callgrind\n",
                 kSampleRate);
    std::printf ("(processBlock only; vs empty = this row / the empty chains at the same bands and block;\n");
    std::printf (" per band = the row's instructions / bands)\n\n");
    std::printf ("%-7s %5s | %12s %12s %12s | %8s %8s %8s | %9s\n", "chain", "bands", "block 64", "block 128",
                 "block 512", "64/512", "128/512", "vs empty", "per band");
    std::printf ("--------------+----------------------------------------+----------------------------+----------\n");
    for (int k = 0; k < (int) std::size (kChains); ++k)
    {
        for (const int bands : kBandCounts)
        {
            // -1 marks a configuration for which no part was read; a real count cannot be
            // negative.
            auto at = [&] (int chain, int block) {
                auto found = perSample.find ({ chain, bands, block });
                return found != perSample.end() ? found->second : -1.0;
            };
            // The reference is chain 0 at block 128, so the empty chain must stay first in
            // kChains. The three literal sizes have to match kBlockSizes.
            const double a = at (k, 64), b = at (k, 128), c = at (k, 512), empty = at (0, 128);
            // A row is left out only when none of its three block sizes has a figure.
            if (a < 0.0 && b < 0.0 && c < 0.0)
                continue;
            // Without an empty-chain figure the "vs empty" column shows 0.00 rather than a ratio
            // to the -1 marker.
            std::printf ("%-7s %5d | %12.1f %12.1f %12.1f | %8.2f %8.2f %8.2f | %9.1f\n", kChains[k].name, bands, a, b,
                         c, a / c, b / c, empty > 0.0 ? b / empty : 0.0, b / bands);
        }
    }
    std::printf ("\n(vs empty and per band at block 128)\n");
    return 0;
}
} // namespace osvbench
