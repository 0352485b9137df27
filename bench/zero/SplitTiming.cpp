// Wall-clock time per sample of both 5-band splits, block by block as a host would call them.
#include "SplitBench.h"
#include "SplitContenders.h"
#include "common/OpenRig.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

namespace osvbench
{
// The last block may be shorter: 48000 samples at block 512 are 93 full blocks and one of 384. The
// length comes from the left channel, so the right one must hold at least as many samples.
void runPass (SplitContender& contender, const StereoSignal& signal, int block) noexcept
{
    const int length = (int) signal.left.size();
    for (int start = 0; start < length; start += block)
        contender.process (signal.left.data() + start, signal.right.data() + start, std::min (block, length - start));
}

namespace
{
// Nanoseconds per stereo sample: the whole pass is timed at once and divided by its length, which
// keeps clock reads out of the block loop.
double timePass (SplitContender& contender, const StereoSignal& signal, int block) noexcept
{
    const auto begin = std::chrono::steady_clock::now();
    runPass (contender, signal, block);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano> (end - begin).count() / (double) signal.left.size();
}

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the two middle
// values: 1, 2, 4, 9 gives 3.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// Takes a mean square, hence the factor 10 rather than 20: 0.125 gives about -9.03. Silence would
// be minus infinity, so it prints as -999.
double decibels (double power)
{
    return power > 0.0 ? 10.0 * std::log10 (power) : -999.0;
}

// Band levels of both contenders over one pass: both must show five bands of about the same energy,
// or the comparison is not of like with like.
void printBandLevels (SplitContender* const contenders[2], const StereoSignal& signal, int block)
{
    std::printf ("\nBand levels over one pass (dBFS RMS, left channel, block %d): both must split alike\n", block);
    std::printf ("%-10s", "band");
    for (int b = 0; b < kSplitBands; ++b)
        std::printf ("%9d", b);
    std::printf ("\n");
    for (int k = 0; k < 2; ++k)
    {
        double power[kSplitBands] {};
        const int length = (int) signal.left.size();
        for (int start = 0; start < length; start += block)
        {
            const int n = std::min (block, length - start);
            contenders[k]->process (signal.left.data() + start, signal.right.data() + start, n);
            // Summed straight after each block, because the next process call overwrites the band
            // buffers.
            for (int b = 0; b < kSplitBands; ++b)
                for (int i = 0; i < n; ++i)
                    power[b] += (double) contenders[k]->band (b, 0)[i] * contenders[k]->band (b, 0)[i];
        }
        std::printf ("%-10s", contenders[k]->name());
        for (int b = 0; b < kSplitBands; ++b)
            std::printf ("%9.2f", decibels (power[b] / length));
        std::printf ("\n");
    }
}
} // namespace

int runTiming (int passes)
{
    const auto signal = noiseSignal (kSignalLength);
    // At 48 kHz this is about 20833 ns. Divided by our best time it gives the "x realt" column:
    // 100 ns per sample prints as 208x.
    const double budget = 1.0e9 / kSampleRate;  // ns of real time per sample

    std::printf ("5-band zero-latency split, stereo, %.0f Hz, cuts %.0f/%.0f/%.0f/%.0f Hz, %d passes of %d samples\n",
                 kSampleRate, kSplitCuts[0], kSplitCuts[1], kSplitCuts[2], kSplitCuts[3], passes, kSignalLength);
    std::printf ("OSKAVERA: osv::Splitter (LR4, double precision), built with: %s\n", OSV_BENCH_FLAGS);
    std::printf ("LSP:      %s, 5 bands LR4 24 dB/oct, analysers off, hosted through lilv\n", LspCrossover::kUri);
    std::printf ("Wall-clock ns per stereo sample; min = best pass, med = median pass; ratio = OSKAVERA / LSP\n\n");
    std::printf ("%6s | %10s %10s | %10s %10s | %9s %9s | %12s\n", "block", "ours min", "ours med", "LSP min",
                 "LSP med", "ratio min", "ratio med", "ours x realt");
    std::printf ("-------+-----------------------+-----------------------+---------------------+-------------\n");

    double targetRatio = -1.0;
    int lspLatency = 0;
    std::string lspBinary;
    for (const int block : kBlockSizes)
    {
        // Each block size gets its own pair, prepared for exactly that block.
        SplitPair pair;
        if (! openOrSay (pair, kSetUpFailure, kSampleRate, block))
            return 1;
        const auto& contenders = pair.contenders;

        for (auto* contender : contenders)  // warm caches, branch predictors and the clock
            runPass (*contender, signal, block);

        // Indexed like contenders: 0 is ours, 1 is LSP.
        std::vector<double> times[2];
        for (int pass = 0; pass < passes; ++pass)
            for (int k = 0; k < 2; ++k)
            {
                // Pass 0 runs ours then LSP, pass 1 LSP then ours, so neither always gains or
                // loses from its place in the order.
                const int which = (pass + k) % 2;  // alternate who goes first
                times[which].push_back (timePass (*contenders[which], signal, block));
            }

        // The best pass is the one least disturbed by other work on the machine; the median shows
        // the usual cost.
        const double oursMin = *std::min_element (times[0].begin(), times[0].end());
        const double lspMin = *std::min_element (times[1].begin(), times[1].end());
        const double oursMedian = median (times[0]), lspMedian = median (times[1]);
        // Copied out because the pair is destroyed at the end of this iteration, while the summary
        // is printed after the loop.
        lspLatency = pair.lsp.reportedLatency();  // an output port, written while it runs
        lspBinary = pair.lsp.binary();
        std::printf ("%6d | %10.1f %10.1f | %10.1f %10.1f | %9.3f %9.3f | %11.0fx\n", block, oursMin, oursMedian,
                     lspMin, lspMedian, oursMin / lspMin, oursMedian / lspMedian, budget / oursMin);
        // The target is judged on best passes at this one block size; the other rows are for
        // information.
        if (block == kTargetBlock)
            targetRatio = oursMin / lspMin;
    }

    // The loop's pairs are gone by now, so the level check prepares another one and starts from
    // fresh filters, outside any timing.
    SplitPair pair;
    std::string error;
    pair.open (kSampleRate, kTargetBlock, error);
    printBandLevels (pair.contenders, signal, kTargetBlock);
    std::printf ("\nLSP binary: %s; it reports a latency of %d samples.\n", lspBinary.c_str(), lspLatency);
    std::printf ("Target at block %d: ratio <= %.2f; measured %.3f (best passes): %s\n", kTargetBlock, kTargetRatio,
                 targetRatio, targetRatio <= kTargetRatio ? "reached" : "NOT reached");
    return 0;
}
} // namespace osvbench
