// Instructions per sample of both 5-band splits under callgrind: only the measured pass is
// instrumented, and each pass is dumped as its own labelled profile part.
#include "SplitBench.h"
#include "SplitContenders.h"
#include "common/Callgrind.h"
#include "common/OpenRig.h"

#include <cstdio>
#include <map>

namespace osvbench
{
// Counts one pass per contender at each block size. A new pair for every size means no filter
// state carries over from the previous one.
int runInstructions()
{
    if (! underCallgrind (Collecting::wholeStretch))
        return 1;
    const auto signal = noiseSignal (kSignalLength);
    for (const int block : kBlockSizes)
    {
        SplitPair pair;
        if (! openOrSay (pair, kSetUpFailure, kSampleRate, block))
            return 1;
        for (SplitContender* contender : pair.contenders)
        {
            runPass (*contender, signal, block);  // settle the filters outside the count
            beginCount();
            runPass (*contender, signal, block);
            // The label is how the table finds its numbers again: "split LSP 128 48000" is the LSP
            // pass at block 128 over 48000 samples. Contender names must stay free of spaces for
            // the fields to separate.
            const std::string label = std::string (kLabelPrefix) + contender->name() + " " + std::to_string (block)
                                      + " " + std::to_string (kSignalLength);
            endCount (label);
        }
    }
    return 0;
}

int printInstructionTable (const std::vector<std::string>& files)
{
    // instructions per sample by block, then contender
    std::map<int, std::map<std::string, double>> perSample;
    // A later part with the same block and contender replaces the earlier one.
    const auto keep = [&] (const std::string& name, int block, double instructions) {
        perSample[block][name] = instructions;
        return true;
    };
    if (! readCallgrindParts<std::string, int> (files, kLabelPrefix, keep))
        return 1;

    std::printf ("5-band zero-latency split, stereo, %.0f Hz: instructions per stereo sample under callgrind\n",
                 kSampleRate);
    std::printf ("(Ir of one %d-sample pass after a settling pass; ratio = OSKAVERA / LSP)\n\n", kSignalLength);
    std::printf ("%6s | %12s | %12s | %7s\n", "block", "OSKAVERA", "LSP", "ratio");
    std::printf ("-------+--------------+--------------+--------\n");
    // Negative means that no complete row for the target block was seen, in which case the verdict
    // line is left out.
    double targetRatio = -1.0;
    for (const auto& [block, byName] : perSample)
    {
        const auto ours = byName.find ("OSKAVERA"), lsp = byName.find ("LSP");
        // A ratio needs both sides, so a block with only one contender's count gets no row.
        if (ours == byName.end() || lsp == byName.end())
            continue;
        // Below 1 means fewer instructions for ours: 300 against 600 gives 0.500, which meets the
        // 0.60 target.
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
