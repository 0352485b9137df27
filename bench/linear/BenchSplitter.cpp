// Measurement 2: the linear-phase split into 2 ... 5 bands (stereo, 48 kHz, kernels installed in all
// four crossover convolvers, which always run) against four FFTW3 convolvers fed the same input.

#include "FftwConvolver.h"
#include "Measure.h"

#include "dsp/FirDesign.h"
#include "dsp/LinearSplitter.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace osvbench
{
namespace
{
constexpr double kRate = 48000.0;
constexpr double kCuts[] = { 100.0, 500.0, 2000.0, 8000.0 };
constexpr int kSignalPeriods = 64;
constexpr int kWarmUpPeriods = 4;
} // namespace

// For each block size the four-convolver anchor is measured once, then a new splitter for each
// band count from 2 to 5 is compared with that one result. Both sides read the same looped input
// and write elsewhere, so the input stays unchanged throughout.
void benchSplitter (const Options& options)
{
    const int length = osv::kernelLengthFor (kRate);
    const int partition = osv::partitionFor (length);
    const size_t signalLength = (size_t) (kSignalPeriods * partition);

    // The fixed seed makes the input identical from one program run to the next, which keeps
    // instruction counts comparable.
    std::mt19937 random (5);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> input[2];
    for (auto& channel : input)
    {
        channel.resize (signalLength);
        for (auto& v : channel)
            v = value (random);
    }

    if (! options.callgrind)
    {
        std::printf ("\nLinear-phase split: stereo, 48 kHz, L = %d, against four FFTW3 convolvers (same input)\n", length);
        std::printf ("%6s %5s | %9s %10s %9s | %9s %10s %9s | %7s %7s %7s\n", "block", "bands", "ns/sample",
                     "instr/smp", "worst us", "ns/sample", "instr/smp", "worst us", "time x", "instr x", "worst x");
    }

    for (int block : { 64, 128, 512 })
    {
        const std::string suffix = "|" + std::to_string (block);

        // Four FFTW convolvers; each filters its own copy of the input in place.
        std::vector<std::unique_ptr<FftwConvolver>> four;
        // One convolver per crossover frequency, designed from the same cuts that are installed in
        // the splitter below, so both sides filter with the same set of frequencies.
        for (double cut : kCuts)
            four.push_back (std::make_unique<FftwConvolver> (osv::designLowpass (cut, kRate).taps, partition));
        // Each buffer holds exactly one block, so the anchor must not be called with n larger than
        // the block size.
        std::vector<double> scratch[4][2];
        for (auto& convolver : scratch)
            for (auto& channel : convolver)
                channel.resize ((size_t) block);
        size_t anchorPosition = 0;
        std::function<void (int)> anchor = [&] (int n)
        {
            for (int k = 0; k < 4; ++k)
            {
                // The convolver works in place on doubles, so the float input is converted afresh
                // for each of the four. This copying is inside the measured function and counts
                // towards the anchor's time.
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        scratch[k][c][(size_t) i] = input[c][anchorPosition + (size_t) i];
                four[(size_t) k]->process (scratch[k][0].data(), scratch[k][1].data(), n);
            }
            // Moves on only after all four convolvers have read the block. As with the splitter,
            // the signal length has to be a multiple of n, or the last block would read past the
            // end.
            anchorPosition = (anchorPosition + (size_t) n) % signalLength;
        };
        for (int done = 0; done < kWarmUpPeriods * partition; done += block)
            anchor (block);
        // Taken once per block size and reused in all four rows, since the anchor does not depend
        // on the number of bands.
        const Figures fAnchor = measure (options, "split|fftw4" + suffix, kRate, block, partition, anchor);

        std::vector<float> bandData[osv::kMaxBands][2];
        float* bandChannels[osv::kMaxBands][2];
        float* const* bands[osv::kMaxBands];
        // Builds the table of output pointers in two levels: bands[b] points to the channel pair
        // bandChannels[b], which points to the samples. Each vector is resized before its address
        // is taken, because a later resize could move the data and leave the table dangling.
        for (int b = 0; b < osv::kMaxBands; ++b)
        {
            for (int c = 0; c < 2; ++c)
            {
                bandData[b][c].resize ((size_t) block);
                bandChannels[b][c] = bandData[b][c].data();
            }
            bands[b] = bandChannels[b];
        }

        for (int bandCount = 2; bandCount <= 5; ++bandCount)
        {
            // A new splitter and a position of zero for each band count let every count start from
            // the same state and input.
            osv::LinearSplitter splitter;
            splitter.prepare (kRate, block);
            // Kernels go into all crossovers whatever the band count, so even the 2-band case has
            // its four filters loaded. kCuts needs at least kCrossovers entries for this loop.
            for (int k = 0; k < osv::LinearSplitter::kCrossovers; ++k)
                splitter.install (k, osv::makeLowpass (kCuts[k], kRate).release());
            size_t position = 0;
            std::function<void (int)> ours = [&] (int n)
            {
                // The input pointers are set for each block, and the splitter gets const access,
                // so the next band count finds the signal unaltered.
                const float* in[2] = { input[0].data() + position, input[1].data() + position };
                splitter.process (in, 2, n, bandCount, bands);
                position = (position + (size_t) n) % signalLength;
            };
            for (int done = 0; done < kWarmUpPeriods * partition; done += block)
                ours (block);
            // The band count is part of the case name, for example split|osv3|128, so each row
            // finds its own instruction count.
            const Figures f = measure (options, "split|osv" + std::to_string (bandCount) + suffix, kRate, block, partition, ours);
            if (options.callgrind)
                continue;
            std::printf ("%6d %5d | %9.2f %10.1f %9.1f | %9.2f %10.1f %9.1f | %7.2f %7.2f %7.2f\n", block, bandCount,
                         f.nsPerSample, f.instructionsPerSample, f.worstBlockUs, fAnchor.nsPerSample,
                         fAnchor.instructionsPerSample, fAnchor.worstBlockUs, f.nsPerSample / fAnchor.nsPerSample,
                         f.instructionsPerSample / fAnchor.instructionsPerSample, f.worstBlockUs / fAnchor.worstBlockUs);
        }
    }
}
} // namespace osvbench
