#pragma once
// Iterative radix-2 FFT on complex doubles, held as separate real and imaginary arrays.
// Owns its bit-reversal table and twiddle tables, built by prepare() off the audio thread; the
// transforms are const, allocate nothing and may run on the audio thread.
//
//     Fft fft;  fft.prepare (2048);                 // message or builder thread
//     fft.forward (re, im);  fft.inverse (re, im);   // any thread, in place

#include <vector>

namespace osv
{
class Fft
{
public:
    // size: a power of two, at least 2. Allocates the tables.
    void prepare (int size);

    int getSize() const noexcept { return size; }
    int getBits() const noexcept { return bits; }
    // Index i -> i with its getBits() bits reversed, getSize() entries.
    const int* getBitReversal() const noexcept { return bitReversal.data(); }

    // Chooses the AVX2 build of the stages when the processor has it (the default) or the baseline
    // build; both give identical numbers.
    void setWideVectors (bool useThem) noexcept;

    // In-place transforms of getSize() values; the inverse includes the 1 / N scaling.
    void forward (double* re, double* im) const noexcept;
    void inverse (double* re, double* im) const noexcept;

    // The butterfly stages alone, on values already in bit-reversed order.
    void forwardStages (double* re, double* im) const noexcept;

    // Transforms of two real signals a and b packed as a + ib, out of place into re and im (N values
    // each), the permutation folded into the first stages (the numbers are those of forward()):
    // - forwardTwoReal: a and b are given as halves (samples 0 ... N/2 - 1, then N/2 ... N - 1);
    //   bLow and bHigh may be null for b = 0. Leaves the spectrum Z of a + ib in re and im.
    // - inverseTwoRealUnscaled: A and B are the spectra of a and b, bins 0 ... N/2 (bRe and bIm may
    //   be null for B = 0); leaves N * a in re and N * b in im (the caller applies the 1 / N).
    void forwardTwoReal (const double* aLow, const double* aHigh, const double* bLow, const double* bHigh,
                         double* re, double* im) const noexcept;
    void inverseTwoRealUnscaled (const double* aRe, const double* aIm, const double* bRe, const double* bIm,
                                 double* re, double* im) const noexcept;

private:
    template <bool Inverse>
    void runStages (double* re, double* im) const noexcept;
    template <bool Inverse>
    void runStagesFrom8 (double* re, double* im) const noexcept;
    void permute (double* re, double* im) const noexcept;

    int size = 0;
    int bits = 0;
    bool wide = false;
    std::vector<int> bitReversal;
    // exp(-2 pi i j / N) for j < N / 2, with exact zeros and ones at the multiples of N / 4.
    std::vector<double> twiddleRe, twiddleIm;
    // The same values laid out per stage so every stage reads its twiddles contiguously:
    // stage s (block size s) finds twiddle[j * N / s], j < s / 2, at index s / 2 - 1 + j.
    std::vector<double> stageRe, stageIm;
};
} // namespace osv
