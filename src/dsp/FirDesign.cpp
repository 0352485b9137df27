/*
 * Builds a windowed-sinc low-pass whose length follows the sample rate, then turns it into
 * partition spectra. makeLowpass runs the whole chain: designLowpass computes the taps, and the
 * partition size is derived from their count.
 */
#include "dsp/FirDesign.h"

#include <algorithm>
#include <cmath>

namespace osv
{
namespace
{
constexpr double kPi = 3.141592653589793238462643383279;
constexpr double kMediumRate = 88200.0;   // from here kernels double in length
constexpr double kHighRate = 176400.0;    // and again from here
constexpr int kBaseLength = 16384;        // below kMediumRate: 341 ms at 48 kHz
constexpr int kPartitionsPerKernel = 16;
constexpr int kSmallestPartition = 256;
} // namespace

int kernelLengthFor (double sampleRate) noexcept
{
    // Doubling the length with the rate holds the duration, and so the transition width in Hz,
    // roughly constant: 32768 taps at 96 kHz also last 341 ms.
    if (sampleRate < kMediumRate)
        return kBaseLength;
    if (sampleRate < kHighRate)
        return 2 * kBaseLength;
    return 4 * kBaseLength;
}

int partitionFor (int length) noexcept { return std::max (kSmallestPartition, length / kPartitionsPerKernel); }

double besselI0 (double x) noexcept
{
    // sum over k of ((x / 2)^k / k!)^2
    const double half = 0.5 * x;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < kBesselTerms; ++k)
    {
        // term holds (x / 2)^k / k!, updated by one factor per step so no large power or factorial
        // is formed.
        term *= half / k;
        sum += term * term;
    }
    return sum;
}

Kernel designLowpass (double cutHz, double sampleRate)
{
    Kernel kernel;
    kernel.length = kernelLengthFor (sampleRate);
    kernel.taps.assign ((size_t) kernel.length, 0.0);

    const int half = kernel.length / 2;
    const double ratio = cutHz / sampleRate;
    // Dividing by the window's peak makes it exactly 1 at the centre tap, which is set apart
    // because the sinc formula would give 0 / 0 there.
    const double windowNorm = besselI0 (kKaiserBeta);
    // Both sides from the same values, so the kernel is exactly symmetric about tap `half`.
    kernel.taps[(size_t) half] = 2.0 * ratio;
    for (int i = 1; i < half; ++i)
    {
        const double ideal = std::sin (2.0 * kPi * ratio * i) / (kPi * i);
        const double position = double (i) / half;
        const double window = besselI0 (kKaiserBeta * std::sqrt (1.0 - position * position)) / windowNorm;
        kernel.taps[(size_t) (half + i)] = kernel.taps[(size_t) (half - i)] = ideal * window;
    }

    // The gain at 0 Hz is the sum of the taps, so dividing by it gives unity.
    double sum = 0.0;
    for (double tap : kernel.taps)
        sum += tap;
    for (double& tap : kernel.taps)
        tap /= sum;
    return kernel;
}

std::unique_ptr<Spectra> makeLowpass (double cutHz, double sampleRate)
{
    const Kernel kernel = designLowpass (cutHz, sampleRate);
    auto spectra = Spectra::make (kernel, partitionFor (kernel.length), sampleRate);
    spectra->cut = cutHz;
    return spectra;
}
} // namespace osv
