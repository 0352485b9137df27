#include "dsp/Fft.h"

#include "dsp/WideVectors.h"

#include <cassert>
#include <cmath>
#include <utility>

namespace osv
{
namespace
{
constexpr double kTwoPi = 6.283185307179586476925286766559;

// One radix-2 stage of block size s over the whole array: pairs (j, j + s/2) of every block,
// twiddle w[j]. Separate restrict pointers let the compiler vectorise over j.
template <bool Inverse>
OSV_ALWAYS_INLINE void stagePass (double* __restrict r0, double* __restrict r1,
                       double* __restrict i0, double* __restrict i1,
                       const double* __restrict wr, const double* __restrict wi, int half) noexcept
{
    for (int j = 0; j < half; ++j)
    {
        const double br = r1[j], bi = i1[j];
        // w * b, or conj(w) * b for the inverse.
        const double tr = Inverse ? wr[j] * br + wi[j] * bi : wr[j] * br - wi[j] * bi;
        const double ti = Inverse ? wr[j] * bi - wi[j] * br : wr[j] * bi + wi[j] * br;
        const double ar = r0[j], ai = i0[j];
        r0[j] = ar + tr;
        i0[j] = ai + ti;
        r1[j] = ar - tr;
        i1[j] = ai - ti;
    }
}

// Two consecutive radix-2 stages (block sizes s and 2s) in one sweep over the data: the four
// values j, j + s/2, j + s, j + 3s/2 of a 2s block go through both stages while in registers.
// Every butterfly is the same arithmetic as in two separate stages, so the numbers are identical.
// The second stage's twiddle for j + s/2 is -i times the one for j, exactly (the table is built by
// rotation), so it is formed from w2 instead of being loaded: (w2i, -w2r).
template <bool Inverse>
OSV_ALWAYS_INLINE void stagePairPass (double* __restrict r0, double* __restrict r1, double* __restrict r2, double* __restrict r3,
                                      double* __restrict i0, double* __restrict i1, double* __restrict i2, double* __restrict i3,
                                      const double* __restrict w1r, const double* __restrict w1i,
                                      const double* __restrict w2r, const double* __restrict w2i, int half) noexcept
{
    auto mul = [] (double wr, double wi, double br, double bi, double& tr, double& ti)
    {
        tr = Inverse ? wr * br + wi * bi : wr * br - wi * bi;
        ti = Inverse ? wr * bi - wi * br : wr * bi + wi * br;
    };

    for (int j = 0; j < half; ++j)
    {
        double tr, ti;
        // Stage s: (0, 1) and (2, 3), both with w1.
        mul (w1r[j], w1i[j], r1[j], i1[j], tr, ti);
        const double b0r = r0[j] + tr, b0i = i0[j] + ti;
        const double b1r = r0[j] - tr, b1i = i0[j] - ti;
        mul (w1r[j], w1i[j], r3[j], i3[j], tr, ti);
        const double b2r = r2[j] + tr, b2i = i2[j] + ti;
        const double b3r = r2[j] - tr, b3i = i2[j] - ti;
        // Stage 2s: (0, 2) with w2, (1, 3) with w3.
        mul (w2r[j], w2i[j], b2r, b2i, tr, ti);
        r0[j] = b0r + tr;
        i0[j] = b0i + ti;
        r2[j] = b0r - tr;
        i2[j] = b0i - ti;
        mul (w2i[j], -w2r[j], b3r, b3i, tr, ti);
        r1[j] = b1r + tr;
        i1[j] = b1i + ti;
        r3[j] = b1r - tr;
        i3[j] = b1i - ti;
    }
}
} // namespace

void Fft::setWideVectors (bool useThem) noexcept { wide = useThem && wideVectorsAvailable(); }

void Fft::prepare (int newSize)
{
    wide = wideVectorsAvailable();
    assert (newSize >= 2 && (newSize & (newSize - 1)) == 0);
    size = newSize;
    bits = 0;
    while ((1 << bits) < size)
        ++bits;

    bitReversal.assign ((size_t) size, 0);
    for (int i = 0; i < size; ++i)
    {
        int reversed = 0;
        for (int b = 0; b < bits; ++b)
            reversed |= ((i >> b) & 1) << (bits - 1 - b);
        bitReversal[(size_t) i] = reversed;
    }

    // cos and sin of 2 pi j / N over the first quarter from the first octant, the second quarter by
    // rotation, so that the values at multiples of N / 8 are exact and symmetric.
    const int half = size / 2;
    const int quarter = size / 4;
    std::vector<double> c ((size_t) half), s ((size_t) half);
    for (int j = 0; j <= quarter && j < half; ++j)
    {
        if (2 * j <= quarter)
        {
            c[(size_t) j] = std::cos (kTwoPi * j / size);
            s[(size_t) j] = std::sin (kTwoPi * j / size);
        }
        else
        {
            c[(size_t) j] = std::sin (kTwoPi * (quarter - j) / size);
            s[(size_t) j] = std::cos (kTwoPi * (quarter - j) / size);
        }
    }
    for (int j = quarter + 1; j < half; ++j)
    {
        c[(size_t) j] = -s[(size_t) (j - quarter)];
        s[(size_t) j] = c[(size_t) (j - quarter)];
    }

    twiddleRe.resize ((size_t) half);
    twiddleIm.resize ((size_t) half);
    for (int j = 0; j < half; ++j)
    {
        twiddleRe[(size_t) j] = c[(size_t) j];
        twiddleIm[(size_t) j] = -s[(size_t) j];
    }

    stageRe.assign ((size_t) size, 0.0);
    stageIm.assign ((size_t) size, 0.0);
    for (int blockSize = 2; blockSize <= size; blockSize *= 2)
        for (int j = 0; j < blockSize / 2; ++j)
        {
            stageRe[(size_t) (blockSize / 2 - 1 + j)] = twiddleRe[(size_t) (j * (size / blockSize))];
            stageIm[(size_t) (blockSize / 2 - 1 + j)] = twiddleIm[(size_t) (j * (size / blockSize))];
        }
}

void Fft::permute (double* re, double* im) const noexcept
{
    const int* rev = bitReversal.data();
    for (int i = 0; i < size; ++i)
    {
        const int r = rev[i];
        if (i < r)
        {
            std::swap (re[i], re[r]);
            std::swap (im[i], im[r]);
        }
    }
}

namespace
{
// Block sizes 2 and 4 on the four values of one block (in bit-reversed order v0 ... v3): their
// twiddles are 1 and -i (conjugated: +i), products that are exact, so they are written as
// additions and swaps. Writes the block to out[0 ... 3].
template <bool Inverse>
OSV_ALWAYS_INLINE void firstStages (double v0r, double v0i, double v1r, double v1i, double v2r, double v2i,
                                    double v3r, double v3i, double* outRe, double* outIm) noexcept
{
    const double t0r = v0r + v1r, t0i = v0i + v1i;
    const double t1r = v0r - v1r, t1i = v0i - v1i;
    const double t2r = v2r + v3r, t2i = v2i + v3i;
    const double t3r = v2r - v3r, t3i = v2i - v3i;
    // w * t3 with w = -i is (t3i, -t3r); with w = +i it is (-t3i, t3r).
    const double ur = Inverse ? -t3i : t3i;
    const double ui = Inverse ? t3r : -t3r;
    outRe[0] = t0r + t2r;
    outIm[0] = t0i + t2i;
    outRe[2] = t0r - t2r;
    outIm[2] = t0i - t2i;
    outRe[1] = t1r + ur;
    outIm[1] = t1i + ui;
    outRe[3] = t1r - ur;
    outIm[3] = t1i - ui;
}

template <bool Inverse>
OSV_ALWAYS_INLINE void runStagesFrom8Body (double* __restrict re, double* __restrict im, int size,
                                           const double* wr, const double* wi) noexcept;

template <bool Inverse>
OSV_ALWAYS_INLINE void runAllStages (double* __restrict re, double* __restrict im, int size, const double* wr, const double* wi) noexcept
{
    if (size == 2)
    {
        const double ar = re[0], ai = im[0];
        re[0] = ar + re[1];
        im[0] = ai + im[1];
        re[1] = ar - re[1];
        im[1] = ai - im[1];
        return;
    }

    for (int b = 0; b < size; b += 4)
        firstStages<Inverse> (re[b], im[b], re[b + 1], im[b + 1], re[b + 2], im[b + 2], re[b + 3], im[b + 3],
                              re + b, im + b);
    runStagesFrom8Body<Inverse> (re, im, size, wr, wi);
}

// Block sizes 8 ... N, on values that have been through the first two stages.
template <bool Inverse>
OSV_ALWAYS_INLINE void runStagesFrom8Body (double* __restrict re, double* __restrict im, int size,
                                           const double* wr, const double* wi) noexcept
{
    int blockSize = 8;
    while (blockSize <= size)
    {
        const int half = blockSize / 2;
        if (2 * blockSize <= size)
        {
            const double* w1r = wr + half - 1;
            const double* w1i = wi + half - 1;
            const double* w2r = wr + blockSize - 1;
            const double* w2i = wi + blockSize - 1;
            for (int base = 0; base < size; base += 2 * blockSize)
                stagePairPass<Inverse> (re + base, re + base + half, re + base + blockSize, re + base + blockSize + half,
                                        im + base, im + base + half, im + base + blockSize, im + base + blockSize + half,
                                        w1r, w1i, w2r, w2i, half);
            blockSize *= 4;
        }
        else
        {
            for (int base = 0; base < size; base += blockSize)
                stagePass<Inverse> (re + base, re + base + half, im + base, im + base + half,
                                    wr + half - 1, wi + half - 1, half);
            blockSize *= 2;
        }
    }
}

template <bool Inverse>
void runStagesNarrow (double* re, double* im, int size, const double* wr, const double* wi) noexcept
{
    runAllStages<Inverse> (re, im, size, wr, wi);
}

template <bool Inverse>
void runStagesFrom8Narrow (double* re, double* im, int size, const double* wr, const double* wi) noexcept
{
    runStagesFrom8Body<Inverse> (re, im, size, wr, wi);
}

#if OSV_WIDE_VECTORS
template <bool Inverse>
OSV_WIDE_TARGET void runStagesWide (double* re, double* im, int size, const double* wr, const double* wi) noexcept
{
    runAllStages<Inverse> (re, im, size, wr, wi);
}

template <bool Inverse>
OSV_WIDE_TARGET void runStagesFrom8Wide (double* re, double* im, int size, const double* wr, const double* wi) noexcept
{
    runStagesFrom8Body<Inverse> (re, im, size, wr, wi);
}
#endif
} // namespace

template <bool Inverse>
void Fft::runStages (double* re, double* im) const noexcept
{
#if OSV_WIDE_VECTORS
    if (wide)
    {
        runStagesWide<Inverse> (re, im, size, stageRe.data(), stageIm.data());
        return;
    }
#endif
    runStagesNarrow<Inverse> (re, im, size, stageRe.data(), stageIm.data());
}

template <bool Inverse>
void Fft::runStagesFrom8 (double* re, double* im) const noexcept
{
#if OSV_WIDE_VECTORS
    if (wide)
    {
        runStagesFrom8Wide<Inverse> (re, im, size, stageRe.data(), stageIm.data());
        return;
    }
#endif
    runStagesFrom8Narrow<Inverse> (re, im, size, stageRe.data(), stageIm.data());
}

void Fft::forwardStages (double* re, double* im) const noexcept { runStages<false> (re, im); }

// Bit-reversed position 4m holds value rev(4m) = j (j < N/4), and positions 4m + 1, 2, 3 hold
// values j + N/2, j + N/4, j + 3N/4: so the first two stages can read four quarters of the
// natural order and write block rev(j) directly.
void Fft::forwardTwoReal (const double* aLow, const double* aHigh, const double* bLow, const double* bHigh,
                          double* re, double* im) const noexcept
{
    if (size < 4)
    {
        re[0] = aLow[0];
        re[1] = aHigh[0];
        im[0] = bLow != nullptr ? bLow[0] : 0.0;
        im[1] = bHigh != nullptr ? bHigh[0] : 0.0;
        runStages<false> (re, im);
        return;
    }

    const int quarter = size / 4;
    const int* rev = bitReversal.data();
    if (bLow != nullptr && bHigh != nullptr)
    {
        for (int j = 0; j < quarter; ++j)
        {
            const int base = rev[j];
            firstStages<false> (aLow[j], bLow[j], aHigh[j], bHigh[j], aLow[j + quarter], bLow[j + quarter],
                                aHigh[j + quarter], bHigh[j + quarter], re + base, im + base);
        }
    }
    else
    {
        for (int j = 0; j < quarter; ++j)
        {
            const int base = rev[j];
            firstStages<false> (aLow[j], 0.0, aHigh[j], 0.0, aLow[j + quarter], 0.0, aHigh[j + quarter], 0.0,
                                re + base, im + base);
        }
    }
    runStagesFrom8<false> (re, im);
}

// Z[k] = A[k] + iB[k] for k <= N/2 and Z[N - k] = conj A[k] + i conj B[k] for 0 < k < N/2, read in
// the four quarters that the first two stages need.
void Fft::inverseTwoRealUnscaled (const double* aRe, const double* aIm, const double* bRe, const double* bIm,
                                  double* re, double* im) const noexcept
{
    const int half = size / 2;
    const bool hasB = bRe != nullptr && bIm != nullptr;
    auto direct = [&] (int k, double& zr, double& zi)
    {
        const double br = hasB ? bRe[k] : 0.0, bi = hasB ? bIm[k] : 0.0;
        zr = aRe[k] - bi;
        zi = aIm[k] + br;
    };
    auto mirrored = [&] (int k, double& zr, double& zi)  // Z[N - k]
    {
        const double br = hasB ? bRe[k] : 0.0, bi = hasB ? bIm[k] : 0.0;
        zr = aRe[k] + bi;
        zi = br - aIm[k];
    };

    if (size < 4)
    {
        direct (0, re[0], im[0]);
        direct (1, re[1], im[1]);
        runStages<true> (re, im);
        return;
    }

    const int quarter = size / 4;
    const int* rev = bitReversal.data();
    for (int j = 0; j < quarter; ++j)
    {
        double z0r, z0i, z1r, z1i, z2r, z2i, z3r, z3i;
        direct (j, z0r, z0i);                 // Z[j]
        direct (j + quarter, z2r, z2i);       // Z[j + N/4]
        if (j == 0)
            direct (half, z1r, z1i);          // Z[N/2]
        else
            mirrored (half - j, z1r, z1i);    // Z[N/2 + j]
        mirrored (quarter - j, z3r, z3i);     // Z[3N/4 + j]
        const int base = rev[j];
        firstStages<true> (z0r, z0i, z1r, z1i, z2r, z2i, z3r, z3i, re + base, im + base);
    }
    runStagesFrom8<true> (re, im);
}

void Fft::forward (double* re, double* im) const noexcept
{
    permute (re, im);
    runStages<false> (re, im);
}

void Fft::inverse (double* re, double* im) const noexcept
{
    permute (re, im);
    runStages<true> (re, im);
    const double scale = 1.0 / size;  // exact: N is a power of two
    for (int i = 0; i < size; ++i)
    {
        re[i] *= scale;
        im[i] *= scale;
    }
}
} // namespace osv
