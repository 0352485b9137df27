/*
 * Convolves two channels with a long kernel by cutting the kernel into partitions of equal length
 * and multiplying spectra. The constructor transforms every kernel partition once. process() then
 * exchanges input for finished output sample by sample, and each time a partition is full, block()
 * computes the next partition of output. The time and frequency buffers, the plans and the sums
 * are shared by the constructor and both channels, so a channel has to be finished before the next
 * one starts, and calls must not overlap.
 */
#include "FftwConvolver.h"

#include <algorithm>
#include <cstring>

namespace osvbench
{
namespace
{
// The same product loops as the product's convolver, with the same run-time choice of AVX2, so that
// the comparison is about the transforms and the scheduling.
__attribute__ ((target_clones ("avx2", "default"))) void multiplyAdd (double* __restrict sumRe, double* __restrict sumIm, const double* __restrict xRe,
                  const double* __restrict xIm, const double* __restrict hRe, const double* __restrict hIm,
                  int count) noexcept
{
    for (int b = 0; b < count; ++b)
    {
        // Complex multiplication with real and imaginary parts in separate arrays. For x = 1 + 2i
        // and h = 3 + 4i, the sums grow by 3 - 8 = -5 and 4 + 6 = 10. The sums must not overlap
        // the inputs, as __restrict promises.
        sumRe[b] += xRe[b] * hRe[b] - xIm[b] * hIm[b];
        sumIm[b] += xRe[b] * hIm[b] + xIm[b] * hRe[b];
    }
}

__attribute__ ((target_clones ("avx2", "default"))) void multiplyAddTwo (double* __restrict sumRe, double* __restrict sumIm,
                     const double* __restrict x1Re, const double* __restrict x1Im,
                     const double* __restrict h1Re, const double* __restrict h1Im,
                     const double* __restrict x2Re, const double* __restrict x2Im,
                     const double* __restrict h2Re, const double* __restrict h2Im, int count) noexcept
{
    for (int b = 0; b < count; ++b)
    {
        // Adds two partition products in one pass, so the sums are loaded and stored once instead
        // of twice. The additions keep the order that two calls of multiplyAdd() would have.
        const double re = sumRe[b] + (x1Re[b] * h1Re[b] - x1Im[b] * h1Im[b]);
        const double im = sumIm[b] + (x1Re[b] * h1Im[b] + x1Im[b] * h1Re[b]);
        sumRe[b] = re + (x2Re[b] * h2Re[b] - x2Im[b] * h2Im[b]);
        sumIm[b] = im + (x2Re[b] * h2Im[b] + x2Im[b] * h2Re[b]);
    }
}
} // namespace

// The partition count is rounded up, so 16384 taps in partitions of 1024 give 16, and one more tap
// gives 17. The partition length must be positive.
FftwConvolver::FftwConvolver (const std::vector<double>& taps, int partition_)
    : partition (partition_), size (2 * partition_),
      partitions ((int) ((taps.size() + (size_t) partition_ - 1) / (size_t) partition_))
{
    // A real transform of 2P samples has P + 1 bins, and a spectrum stores their real parts
    // followed by their imaginary parts. For P = 4 that is 5 bins and 10 doubles.
    const size_t block = (size_t) size + 2;
    const int bins = partition + 1;
    timeBuffer = fftw_alloc_real ((size_t) size);
    frequencyBuffer = fftw_alloc_complex ((size_t) bins);
    // Planning with FFTW_MEASURE overwrites both buffers, so the plans are made before any data
    // goes in.
    forward = fftw_plan_dft_r2c_1d (size, timeBuffer, frequencyBuffer, FFTW_MEASURE);
    inverse = fftw_plan_dft_c2r_1d (size, frequencyBuffer, timeBuffer, FFTW_MEASURE);

    kernel.assign ((size_t) partitions * block, 0.0);
    for (int k = 0; k < partitions; ++k)
    {
        // Each partition's taps fill the first half and zeros the second. This padding keeps the
        // last P results of the circular convolution free of wrap-around. It also fills up a last
        // partition that is shorter than P.
        std::fill (timeBuffer, timeBuffer + size, 0.0);
        for (int i = 0; i < partition && (size_t) (k * partition + i) < taps.size(); ++i)
            timeBuffer[i] = taps[(size_t) (k * partition + i)];
        fftw_execute (forward);
        double* out = kernel.data() + (size_t) k * block;
        for (int b = 0; b < bins; ++b)
        {
            out[b] = frequencyBuffer[b][0];
            out[bins + b] = frequencyBuffer[b][1];
        }
    }
    for (auto& channel : channels)
    {
        channel.history.assign ((size_t) size, 0.0);
        channel.spectra.assign ((size_t) partitions * block, 0.0);
        channel.output.assign ((size_t) partition, 0.0);
    }
    sums.assign (block, 0.0);
}

FftwConvolver::~FftwConvolver()
{
    fftw_destroy_plan (forward);
    fftw_destroy_plan (inverse);
    fftw_free (timeBuffer);
    fftw_free (frequencyBuffer);
}

void FftwConvolver::process (double* left, double* right, int n) noexcept
{
    double* io[2] = { left, right };
    for (int done = 0; done < n;)
    {
        // A piece stops at the partition boundary. With P = 1024, fill = 1000 and n = 64, the
        // block is handled as 24 samples, a call of block(), and then 40 samples.
        const int piece = std::min (n - done, partition - fill);
        for (int c = 0; c < 2; ++c)
        {
            // The input has to be saved before the next line overwrites it with output, since both
            // use the caller's buffer.
            std::memcpy (channels[c].history.data() + partition + fill, io[c] + done, sizeof (double) * (size_t) piece);
            std::memcpy (io[c] + done, channels[c].output.data() + fill, sizeof (double) * (size_t) piece);
        }
        fill += piece;
        done += piece;
        if (fill == partition)
        {
            fill = 0;
            block();
        }
    }
}

void FftwConvolver::block() noexcept
{
    const int bins = partition + 1;
    const size_t block = (size_t) size + 2;
    // Both channels use the same ring position, so it advances once per partition, before the
    // channel loop.
    newest = (newest + 1) % partitions;
    // FFTW does not normalise: forward followed by inverse multiplies the signal by the transform
    // size.
    const double scale = 1.0 / size;

    for (auto& channel : channels)
    {
        std::memcpy (timeBuffer, channel.history.data(), sizeof (double) * (size_t) size);
        fftw_execute (forward);
        double* x = channel.spectra.data() + (size_t) newest * block;
        for (int b = 0; b < bins; ++b)
        {
            x[b] = frequencyBuffer[b][0];
            x[bins + b] = frequencyBuffer[b][1];
        }
        // The current partition becomes the previous one for the next transform. This has to
        // follow the copy into timeBuffer, and process() refills the second half.
        std::memmove (channel.history.data(), channel.history.data() + partition, sizeof (double) * (size_t) partition);

        std::fill (sums.begin(), sums.end(), 0.0);
        double* sumRe = sums.data();
        double* sumIm = sumRe + bins;
        // Gives the input spectrum from k partitions ago, to be paired with kernel partition k.
        // Adding partitions keeps the remainder from going negative: with 16 partitions, newest =
        // 1 and k = 3, the index is 14.
        auto input = [&] (int k) { return channel.spectra.data() + (size_t) ((newest - k + partitions) % partitions) * block; };
        int k = 0;
        for (; k + 1 < partitions; k += 2)
        {
            const double* x1 = input (k);
            const double* x2 = input (k + 1);
            const double* h1 = kernel.data() + (size_t) k * block;
            const double* h2 = h1 + block;
            multiplyAddTwo (sumRe, sumIm, x1, x1 + bins, h1, h1 + bins, x2, x2 + bins, h2, h2 + bins, bins);
        }
        // An odd partition count leaves one product over: with five, the loop handles 0 to 3 and
        // this handles 4.
        if (k < partitions)
        {
            const double* x1 = input (k);
            const double* h1 = kernel.data() + (size_t) k * block;
            multiplyAdd (sumRe, sumIm, x1, x1 + bins, h1, h1 + bins, bins);
        }

        for (int b = 0; b < bins; ++b)
        {
            frequencyBuffer[b][0] = sumRe[b];
            frequencyBuffer[b][1] = sumIm[b];
        }
        fftw_execute (inverse);
        // Only the second half of the result is a valid linear convolution. The first half
        // contains wrapped-around samples and is dropped.
        for (int i = 0; i < partition; ++i)
            channel.output[(size_t) i] = timeBuffer[partition + i] * scale;
    }
}
} // namespace osvbench
