// Measurement 1: one convolver, stereo, 48 kHz, one 16384-tap kernel, against juce::dsp::Convolution
// (fixed latency 1024) and the same partitioned design on FFTW3, all loaded with the same kernel.

#include "FftwConvolver.h"
#include "JuceConvolution.h"
#include "Measure.h"

#include "dsp/Convolver.h"
#include "dsp/FirDesign.h"

#include <cstdio>
#include <random>
#include <vector>

namespace osvbench
{
namespace
{
constexpr double kRate = 48000.0;
constexpr double kCut = 1000.0;             // the kernel: the crossover low-pass at 1 kHz
constexpr int kJuceLatency = 1024;
constexpr int kSignalPeriods = 64;          // length of the looped test signal, in partitions
constexpr int kWarmUpPeriods = 4;           // past the take-over and the crossfade

// Values are drawn as double and then converted, so one seed gives the float buffers the same
// signal as the double ones, apart from rounding.
template <typename Sample>
std::vector<Sample> noise (size_t count, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> value (-1.0, 1.0);
    std::vector<Sample> out (count);
    for (auto& v : out)
        v = (Sample) value (random);
    return out;
}

// Runs blocks over a looped stereo signal, in place.
template <typename Sample, typename Processor>
std::function<void (int)> looped (std::vector<Sample>& left, std::vector<Sample>& right, Processor processor)
{
    // The position is held by a shared pointer, so copies of the returned function continue at the
    // same place in the signal. The vectors are captured by reference and must outlive the
    // function.
    auto position = std::make_shared<size_t> (0);
    return [&left, &right, processor, position] (int n) mutable
    {
        // The wrap comes after the call, so a block must never straddle the end of the signal: its
        // length has to be a multiple of n. For 64 partitions of P samples and n = 512, that holds
        // whenever P is a multiple of 8.
        processor (left.data() + *position, right.data() + *position, n);
        *position = (*position + (size_t) n) % left.size();
    };
}

// The last three columns are ratios to the anchor, below 1 where the implementation is cheaper.
// The anchor's own row therefore shows 1.00 in its time columns.
void printRow (int block, const char* what, const Figures& f, const Figures& anchor)
{
    std::printf ("%6d  %-34s %9.2f %10.1f %11.1f %8.2f %8.2f %8.2f\n", block, what, f.nsPerSample,
                 f.instructionsPerSample, f.worstBlockUs, f.nsPerSample / anchor.nsPerSample,
                 f.instructionsPerSample / anchor.instructionsPerSample, f.worstBlockUs / anchor.worstBlockUs);
}
} // namespace

void benchConvolver (const Options& options)
{
    const osv::Kernel kernel = osv::designLowpass (kCut, kRate);
    const int partition = osv::partitionFor (kernel.length);
    const size_t signalLength = (size_t) (kSignalPeriods * partition);

    // Under callgrind measure() returns figures that were never filled in, so neither the heading
    // nor the rows are printed.
    if (! options.callgrind)
    {
        std::printf ("\nConvolver: stereo, 48 kHz, one %d-tap kernel (P = %d, %d partitions)\n", kernel.length,
                     partition, kernel.length / partition);
        std::printf ("%6s  %-34s %9s %10s %11s %8s %8s %8s\n", "block", "implementation", "ns/sample", "instr/smp",
                     "worst us", "time x", "instr x", "worst x");
    }

    for (int block : { 64, 128, 512 })
    {
        const std::string suffix = "|" + std::to_string (block);
        // Signals and convolvers are rebuilt for each block size, so no delay line or read
        // position carries over from the previous case.
        auto left = noise<double> (signalLength, 1), right = noise<double> (signalLength, 2);
        auto leftF = noise<float> (signalLength, 1), rightF = noise<float> (signalLength, 2);

        osv::Convolver convolver;
        convolver.prepare (kernel.length, partition, kRate);
        // Builds the kernel from the same cut and rate as the taps given to the other two.
        // release() leaves it without an owner on this side, so install() has to take it over.
        convolver.install (osv::makeLowpass (kCut, kRate).release());
        auto ours = looped (left, right, [&convolver] (double* l, double* r, int n) { convolver.process (l, r, n); });

        // FftwConvolver cannot be copied, while the processor passed to looped() ends up in a
        // std::function, which needs a copyable target. Capturing by reference solves this, and
        // the object lives until the end of the loop body.
        FftwConvolver fftw (kernel.taps, partition);
        auto anchor = looped (left, right, [&fftw] (double* l, double* r, int n) { fftw.process (l, r, n); });

        JuceConvolution juce (kernel.taps, kJuceLatency, kRate, block);
        auto juceRun = looped (leftF, rightF, [&juce] (float* l, float* r, int n) { juce.process (l, r, n); });

        // The warm-up runs outside measure(), so its cost is not counted. With a partition of 1024
        // and blocks of 64, four partitions take 64 calls for each implementation.
        for (auto* run : { &ours, &anchor, &juceRun })
            for (int done = 0; done < kWarmUpPeriods * partition; done += block)
                (*run) (block);

        // The name is the key under which measure() looks up instruction counts from an earlier
        // callgrind run, for example conv|osv|64. Renaming a case here breaks that link to counts
        // already recorded.
        const Figures fOurs = measure (options, "conv|osv" + suffix, kRate, block, partition, ours);
        const Figures fAnchor = measure (options, "conv|fftw" + suffix, kRate, block, partition, anchor);
        const Figures fJuce = measure (options, "conv|juce" + suffix, kRate, block, partition, juceRun);
        if (options.callgrind)
            continue;
        printRow (block, "osv::Convolver", fOurs, fAnchor);
        printRow (block, "FFTW3 partitioned (anchor)", fAnchor, fAnchor);
        printRow (block, "juce::dsp::Convolution latency 1024", fJuce, fAnchor);
    }
}
} // namespace osvbench
