// Instructions per sample of the whole processor under callgrind: only the measured blocks are
// instrumented and only processBlock is collected (so callgrind runs with --collect-atstart=no);
// each configuration is dumped as its own labelled profile part.
#include "CallgrindPart.h"
#include "ProcessorBench.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

namespace osvbench
{
namespace
{
constexpr const char* kLabelPrefix = "processor ";
} // namespace

int runInstructions (double seconds)
{
    if (RUNNING_ON_VALGRIND == 0)
    {
        std::fprintf (stderr, "--instructions counts only under valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no\n");
        return 1;
    }
    for (const auto& chain : kChains)
        for (const int bands : kBandCounts)
            for (const int block : kBlockSizes)
            {
                Rig rig;
                std::string error;
                if (! rig.open ({ chain, bands, block }, error))
                {
                    std::fprintf (stderr, "cannot run the processor benchmark: %s\n", error.c_str());
                    return 1;
                }
                const int blocks = rig.blocksFor (seconds, block);
                CALLGRIND_START_INSTRUMENTATION;
                CALLGRIND_ZERO_STATS;
                for (int i = 0; i < blocks; ++i)
                {
                    rig.fill();
                    CALLGRIND_TOGGLE_COLLECT;  // on for processBlock only, not for the copy of the input
                    rig.run();
                    CALLGRIND_TOGGLE_COLLECT;
                }
                const std::string label = std::string (kLabelPrefix) + chain.name + " " + std::to_string (bands)
                                          + " " + std::to_string (block) + " " + std::to_string (blocks * block);
                CALLGRIND_DUMP_STATS_AT (label.c_str());
                CALLGRIND_STOP_INSTRUMENTATION;
            }
    return 0;
}

int printInstructionTable (const std::vector<std::string>& files)
{
    // (chain order, bands, block) -> instructions per sample
    std::map<std::tuple<int, int, int>, double> perSample;
    for (const auto& file : files)
    {
        std::string label;
        double total = 0.0;
        if (! readCallgrindPart (file, kLabelPrefix, label, total))
            continue;
        std::istringstream fields (label);
        std::string name;
        int bands = 0, block = 0, samples = 0;
        if (! (fields >> name >> bands >> block >> samples) || samples <= 0)
            continue;
        for (int k = 0; k < (int) std::size (kChains); ++k)
            if (name == kChains[k].name)
                perSample[{ k, bands, block }] = total / samples;
    }
    if (perSample.empty())
    {
        std::fprintf (stderr, "no callgrind parts labelled \"%s...\" among the %zu files given\n", kLabelPrefix,
                      files.size());
        return 1;
    }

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
            auto at = [&] (int chain, int block) {
                auto found = perSample.find ({ chain, bands, block });
                return found != perSample.end() ? found->second : -1.0;
            };
            const double a = at (k, 64), b = at (k, 128), c = at (k, 512), empty = at (0, 128);
            if (a < 0.0 && b < 0.0 && c < 0.0)
                continue;
            std::printf ("%-7s %5d | %12.1f %12.1f %12.1f | %8.2f %8.2f %8.2f | %9.1f\n", kChains[k].name, bands, a, b,
                         c, a / c, b / c, empty > 0.0 ? b / empty : 0.0, b / bands);
        }
    }
    std::printf ("\n(vs empty and per band at block 128)\n");
    return 0;
}
} // namespace osvbench
