/*
 * Checks osv::Fft against an independent direct transform and against itself. Accuracy is measured
 * once, in both directions, with directDft as the reference and relativeError as the yardstick.
 * The remaining tests demand bit-identical numbers from the other routes through the class: the
 * stages alone, the wide and baseline vector settings, and the transforms for two real signals.
 * The plain transforms work in place, so inputs needed later are copied before a call.
 */
#include "dsp/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
using Complex = std::complex<long double>;

// The plain O(N^2) definition, in long double: sign -1 forward, +1 with 1 / N inverse.
std::vector<Complex> directDft (const std::vector<Complex>& x, bool inverse)
{
    // The roots repeat after n steps, so a table of n values serves the whole double sum. For n =
    // 8, t = 3 and k = 5 the product 15 selects root 7. Taking each root from the table also
    // avoids the error that repeated multiplication would build up.
    const size_t n = x.size();
    const long double pi = 3.141592653589793238462643383279502884L;
    std::vector<Complex> roots (n);
    for (size_t j = 0; j < n; ++j)
        roots[j] = std::polar (1.0L, (inverse ? 2.0L : -2.0L) * pi * (long double) j / (long double) n);

    std::vector<Complex> out (n);
    for (size_t k = 0; k < n; ++k)
    {
        Complex sum = 0;
        for (size_t t = 0; t < n; ++t)
            sum += x[t] * roots[(t * k) % n];
        out[k] = inverse ? sum / (long double) n : sum;
    }
    return out;
}

// Largest error over the output, relative to the output's root-mean-square size.
double relativeError (const std::vector<double>& re, const std::vector<double>& im, const std::vector<Complex>& reference)
{
    // Dividing by the root-mean-square size makes one bound usable for different transform sizes,
    // since the output grows with the size. The reference must not be all zero, or the division
    // has no meaningful result.
    long double worst = 0, energy = 0;
    for (size_t k = 0; k < reference.size(); ++k)
    {
        worst = std::max (worst, std::abs (Complex (re[k], im[k]) - reference[k]));
        energy += std::norm (reference[k]);
    }
    return (double) (worst / std::sqrt (energy / (long double) reference.size()));
}
} // namespace

TEST (Fft, MatchesTheDirectDftForEverySizeFrom2To4096InBothDirections)
{
    // A fixed seed gives the same inputs in each run, so a failure can be reproduced.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> value (-1.0, 1.0);

    for (int size = 2; size <= 4096; size *= 2)
    {
        osv::Fft fft;
        fft.prepare (size);
        std::vector<double> re ((size_t) size), im ((size_t) size);
        std::vector<Complex> input ((size_t) size);
        for (int i = 0; i < size; ++i)
        {
            re[(size_t) i] = value (random);
            im[(size_t) i] = value (random);
            input[(size_t) i] = Complex (re[(size_t) i], im[(size_t) i]);
        }
        // The permitted error grows linearly with getBits(), in units near double precision's
        // rounding step. With 12 bits it is 14 * 2e-16 = 2.8e-15.
        const double bound = 2e-16 * (fft.getBits() + 2);

        fft.forward (re.data(), im.data());
        EXPECT_LT (relativeError (re, im, directDft (input, false)), bound) << "forward, size " << size;

        // The inverse is judged on what it really receives, the rounded forward output. Keeping
        // the original input as reference would charge the forward pass's error to the inverse.
        for (int i = 0; i < size; ++i)
            input[(size_t) i] = Complex (re[(size_t) i], im[(size_t) i]);
        fft.inverse (re.data(), im.data());
        EXPECT_LT (relativeError (re, im, directDft (input, true)), bound) << "inverse, size " << size;
    }
}

TEST (Fft, StagesAloneOnBitReversedInputEqualTheFullTransform)
{
    for (int size : { 2, 4, 8, 32, 2048 })
    {
        osv::Fft fft;
        fft.prepare (size);
        std::vector<double> re ((size_t) size), im ((size_t) size), reversedRe ((size_t) size), reversedIm ((size_t) size);
        for (int i = 0; i < size; ++i)
        {
            re[(size_t) i] = std::sin (0.37 * i) + 0.1 * i;
            im[(size_t) i] = std::cos (1.3 * i);
            // Each sample is scattered to its bit-reversed place, because forwardStages leaves out
            // the permutation. Bit reversal undoes itself, so scattering and gathering give the
            // same order: for size 8, index 1 goes to 4 and 4 goes to 1.
            reversedRe[(size_t) fft.getBitReversal()[i]] = re[(size_t) i];
            reversedIm[(size_t) fft.getBitReversal()[i]] = im[(size_t) i];
        }
        fft.forward (re.data(), im.data());
        fft.forwardStages (reversedRe.data(), reversedIm.data());
        EXPECT_EQ (re, reversedRe) << size;
        EXPECT_EQ (im, reversedIm) << size;
    }
}

TEST (Fft, WideAndBaselineVectorBuildsGiveIdenticalNumbers)
{
    for (int size : { 2, 4, 8, 16, 64, 1024, 2048, 8192 })
    {
        osv::Fft wide, baseline;
        wide.prepare (size);
        baseline.prepare (size);
        // Only this instance is switched, and after prepare. Exact equality below means both
        // settings must round alike; a fused multiply-add in just one of them could already alter
        // the last bits.
        baseline.setWideVectors (false);
        std::vector<double> re ((size_t) size), im ((size_t) size);
        for (int i = 0; i < size; ++i)
        {
            re[(size_t) i] = std::sin (0.11 * i * i);
            im[(size_t) i] = std::cos (0.7 * i) - 0.3;
        }
        auto re2 = re, im2 = im;
        wide.forward (re.data(), im.data());
        baseline.forward (re2.data(), im2.data());
        EXPECT_EQ (re, re2) << size;
        EXPECT_EQ (im, im2) << size;
        // The inverse continues on the forward results, so a difference there would show up here
        // as well.
        wide.inverse (re.data(), im.data());
        baseline.inverse (re2.data(), im2.data());
        EXPECT_EQ (re, re2) << size;
        EXPECT_EQ (im, im2) << size;
    }
}

// The two-real-signal transforms fold the permutation into their first stages; their numbers must
// be those of the plain transforms on the packed signal.
TEST (Fft, TwoRealTransformsGiveTheNumbersOfThePlainTransforms)
{
    for (int size : { 2, 4, 8, 64, 2048 })
        for (bool withB : { true, false })
        {
            osv::Fft fft;
            fft.prepare (size);
            const int half = size / 2;
            // b stays zero when withB is false, so the plain transform sees the signal that a null
            // second input has to stand for.
            std::vector<double> a ((size_t) size), b ((size_t) size, 0.0);
            for (int i = 0; i < size; ++i)
            {
                a[(size_t) i] = std::sin (0.3 * i) + 0.01 * i;
                if (withB)
                    b[(size_t) i] = std::cos (0.05 * i * i);
            }

            // Two real signals travel as one complex signal, a as the real part and b as the
            // imaginary part.
            std::vector<double> re = a, im = b;
            fft.forward (re.data(), im.data());
            std::vector<double> zRe ((size_t) size), zIm ((size_t) size);
            // Each signal is passed as two halves through separate pointers; here they are simply
            // the two parts of one buffer.
            fft.forwardTwoReal (a.data(), a.data() + half, withB ? b.data() : nullptr, withB ? b.data() + half : nullptr,
                                zRe.data(), zIm.data());
            EXPECT_EQ (zRe, re) << size;
            EXPECT_EQ (zIm, im) << size;

            // Spectra A, B of a and b (bins 0 ... N/2) back through the combined inverse.
            std::vector<double> aRe = a, aIm ((size_t) size, 0.0), bRe = b, bIm ((size_t) size, 0.0);
            fft.forward (aRe.data(), aIm.data());
            fft.forward (bRe.data(), bIm.data());
            std::vector<double> packedRe ((size_t) size), packedIm ((size_t) size);
            // The combined spectrum is Z = A + iB, so its real part is Re A - Im B and its
            // imaginary part Im A + Re B. The bins of a real signal mirror as conjugates, so Z[N -
            // k] = conj (A[k]) + i conj (B[k]), which flips the signs of Im A and Im B. Bins 0 and
            // N/2 are their own mirrors and are written once; for size 8, k = 1 to 3 also fill
            // bins 7 to 5.
            for (int k = 0; k <= half; ++k)
            {
                packedRe[(size_t) k] = aRe[(size_t) k] - (withB ? bIm[(size_t) k] : 0.0);
                packedIm[(size_t) k] = aIm[(size_t) k] + (withB ? bRe[(size_t) k] : 0.0);
                if (k > 0 && k < half)
                {
                    packedRe[(size_t) (size - k)] = aRe[(size_t) k] + (withB ? bIm[(size_t) k] : 0.0);
                    packedIm[(size_t) (size - k)] = (withB ? bRe[(size_t) k] : 0.0) - aIm[(size_t) k];
                }
            }
            fft.inverse (packedRe.data(), packedIm.data());
            std::vector<double> outRe ((size_t) size), outIm ((size_t) size);
            fft.inverseTwoRealUnscaled (aRe.data(), aIm.data(), withB ? bRe.data() : nullptr, withB ? bIm.data() : nullptr,
                                        outRe.data(), outIm.data());
            // The unscaled inverse returns N times the signal. N is a power of two here, so the
            // division adds no rounding and exact comparison stays meaningful; only the comparison
            // with the original signals needs a tolerance.
            for (int i = 0; i < size; ++i)
            {
                ASSERT_EQ (outRe[(size_t) i] / size, packedRe[(size_t) i]) << size << " at " << i;
                ASSERT_EQ (outIm[(size_t) i] / size, packedIm[(size_t) i]) << size << " at " << i;
                ASSERT_NEAR (outRe[(size_t) i] / size, a[(size_t) i], 1e-12);
                ASSERT_NEAR (outIm[(size_t) i] / size, b[(size_t) i], 1e-12);
            }
        }
}
