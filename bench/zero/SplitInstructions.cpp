// Instructions per sample of both 5-band splits under callgrind: only the measured pass is
// instrumented, and each pass is dumped as its own labelled profile part.
#include "CallgrindPart.h"
#include "SplitBench.h"
#include "SplitContenders.h"

#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace osvbench
{
namespace
{
constexpr const char* kLabelPrefix = "split ";
} // namespace

int runInstructions()
{
    if (RUNNING_ON_VALGRIND == 0)
    {
        std::fprintf (stderr, "--instructions counts only under valgrind --tool=callgrind --instr-atstart=no\n");
        return 1;
    }
    const auto signal = noiseSignal (kSignalLength);
    for (const int block : kBlockSizes)
    {
        OurSplit ours;
        LspSplit lsp;
        std::string error;
        if (! ours.prepare (kSampleRate, block, error) || ! lsp.prepare (kSampleRate, block, error))
        {
            std::fprintf (stderr, "cannot run the split benchmark: %s\n", error.c_str());
            return 1;
        }
        for (SplitContender* contender : { static_cast<SplitContender*> (&ours), static_cast<SplitContender*> (&lsp) })
        {
            runPass (*contender, signal, block);  // settle the filters outside the count
            CALLGRIND_START_INSTRUMENTATION;
            CALLGRIND_ZERO_STATS;
            runPass (*contender, signal, block);
            const std::string label = std::string (kLabelPrefix) + contender->name() + " " + std::to_string (block)
                                      + " " + std::to_string (kSignalLength);
            CALLGRIND_DUMP_STATS_AT (label.c_str());
            CALLGRIND_STOP_INSTRUMENTATION;
        }
    }
    return 0;
}

int printInstructionTable (const std::vector<std::string>& files)
{
    // instructions per sample by block, then contender
    std::map<int, std::map<std::string, double>> perSample;
    for (const auto& file : files)
    {
        std::string label;
        double total = 0.0;
        if (! readCallgrindPart (file, kLabelPrefix, label, total))
            continue;
        std::istringstream fields (label);
        std::string name;
        int block = 0, samples = 0;
        if (fields >> name >> block >> samples && samples > 0)
            perSample[block][name] = total / samples;
    }
    if (perSample.empty())
    {
        std::fprintf (stderr, "no callgrind parts labelled \"%s...\" among the %zu files given\n", kLabelPrefix,
                      files.size());
        return 1;
    }

    std::printf ("5-band zero-latency split, stereo, %.0f Hz: instructions per stereo sample under callgrind\n",
                 kSampleRate);
    std::printf ("(Ir of one %d-sample pass after a settling pass; ratio = OSKAVERA / LSP)\n\n", kSignalLength);
    std::printf ("%6s | %12s | %12s | %7s\n", "block", "OSKAVERA", "LSP", "ratio");
    std::printf ("-------+--------------+--------------+--------\n");
    double targetRatio = -1.0;
    for (const auto& [block, byName] : perSample)
    {
        const auto ours = byName.find ("OSKAVERA"), lsp = byName.find ("LSP");
        if (ours == byName.end() || lsp == byName.end())
            continue;
        const double ratio = ours->second / lsp->second;
        std::printf ("%6d | %12.1f | %12.1f | %7.3f\n", block, ours->second, lsp->second, ratio);
        if (block == kTargetBlock)
            targetRatio = ratio;
    }
    if (targetRatio >= 0.0)
        std::printf ("\nTarget at block %d: ratio <= %.2f; measured %.3f in instructions: %s\n", kTargetBlock,
                     kTargetRatio, targetRatio, targetRatio <= kTargetRatio ? "reached" : "NOT reached");
    return 0;
}
} // namespace osvbench
