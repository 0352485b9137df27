// The running convolution: the steps of each piece of input (up to the next partition boundary)
// and of each boundary, and the vector loops of the partition products. Audio thread only; nothing
// here allocates. Construction, prepare, reset and the kernel hand-over are in Convolver.cpp.

#include "dsp/Convolver.h"

#include "dsp/WideVectors.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace osv
{
namespace
{
// The bits of x - x: +0 (or -0, rounding downwards) for every finite x, a NaN for NaN and infinities.
inline std::uint64_t nonFiniteBits (double x) noexcept
{
    const double difference = x - x;
    std::uint64_t bits;
    std::memcpy (&bits, &difference, sizeof (bits));
    return bits;
}

// sums (+)= x1 * h1 [+ x2 * h2], bin by bin, over `count` bins of split complex spectra. With
// Add false the sums start from zero (written, not loaded), which gives the same numbers as adding
// to zeroed sums and saves clearing them. Two products per sweep are added in the order of two
// single sweeps, so the result does not depend on how products are grouped.
template <bool Add, bool Two>
OSV_ALWAYS_INLINE void productsBody (double* __restrict sumRe, double* __restrict sumIm,
                                     const double* __restrict x1Re, const double* __restrict x1Im,
                                     const double* __restrict h1Re, const double* __restrict h1Im,
                                     const double* __restrict x2Re, const double* __restrict x2Im,
                                     const double* __restrict h2Re, const double* __restrict h2Im, int count) noexcept
{
    for (int b = 0; b < count; ++b)
    {
        const double pr = x1Re[b] * h1Re[b] - x1Im[b] * h1Im[b];
        const double pi = x1Re[b] * h1Im[b] + x1Im[b] * h1Re[b];
        double re = Add ? sumRe[b] + pr : pr;
        double im = Add ? sumIm[b] + pi : pi;
        if (Two)
        {
            re = re + (x2Re[b] * h2Re[b] - x2Im[b] * h2Im[b]);
            im = im + (x2Re[b] * h2Im[b] + x2Im[b] * h2Re[b]);
        }
        sumRe[b] = re;
        sumIm[b] = im;
    }
}

// X0 = (Z[k] + conj Z[N-k]) / 2 and X1 = (Z[k] - conj Z[N-k]) / 2i for k = 1 ... N/2.
OSV_ALWAYS_INLINE void separateBody (const double* __restrict re, const double* __restrict im, int size,
                                     double* __restrict x0Re, double* __restrict x0Im,
                                     double* __restrict x1Re, double* __restrict x1Im) noexcept
{
    for (int k = 1; k <= size / 2; ++k)
    {
        const int m = size - k;
        x0Re[k] = 0.5 * (re[k] + re[m]);
        x0Im[k] = 0.5 * (im[k] - im[m]);
        x1Re[k] = 0.5 * (im[k] + im[m]);
        x1Im[k] = 0.5 * (re[m] - re[k]);
    }
}

using ProductsFunction = void (*) (double*, double*, const double*, const double*, const double*, const double*,
                                   const double*, const double*, const double*, const double*, int);

template <bool Add, bool Two>
void productsNarrow (double* sumRe, double* sumIm, const double* x1Re, const double* x1Im, const double* h1Re,
                     const double* h1Im, const double* x2Re, const double* x2Im, const double* h2Re,
                     const double* h2Im, int count) noexcept
{
    productsBody<Add, Two> (sumRe, sumIm, x1Re, x1Im, h1Re, h1Im, x2Re, x2Im, h2Re, h2Im, count);
}

void separateNarrow (const double* re, const double* im, int size, double* x0Re, double* x0Im, double* x1Re,
                     double* x1Im) noexcept
{
    separateBody (re, im, size, x0Re, x0Im, x1Re, x1Im);
}

#if OSV_WIDE_VECTORS
template <bool Add, bool Two>
OSV_WIDE_TARGET void productsWide (double* sumRe, double* sumIm, const double* x1Re, const double* x1Im,
                                   const double* h1Re, const double* h1Im, const double* x2Re, const double* x2Im,
                                   const double* h2Re, const double* h2Im, int count) noexcept
{
    productsBody<Add, Two> (sumRe, sumIm, x1Re, x1Im, h1Re, h1Im, x2Re, x2Im, h2Re, h2Im, count);
}

OSV_WIDE_TARGET void separateWide (const double* re, const double* im, int size, double* x0Re, double* x0Im,
                                   double* x1Re, double* x1Im) noexcept
{
    separateBody (re, im, size, x0Re, x0Im, x1Re, x1Im);
}
#endif

// One or two products into the sums of one channel, added to them or starting them.
void products (bool add, double* sumRe, double* sumIm, const double* x1Re, const double* x1Im, const double* h1Re,
               const double* h1Im, const double* x2Re = nullptr, const double* x2Im = nullptr,
               const double* h2Re = nullptr, const double* h2Im = nullptr, int count = 0) noexcept
{
    const bool two = x2Re != nullptr;
#if OSV_WIDE_VECTORS
    if (wideVectorsAvailable())
    {
        const ProductsFunction f = add ? (two ? productsWide<true, true> : productsWide<true, false>)
                                       : (two ? productsWide<false, true> : productsWide<false, false>);
        return f (sumRe, sumIm, x1Re, x1Im, h1Re, h1Im, x2Re, x2Im, h2Re, h2Im, count);
    }
#endif
    const ProductsFunction f = add ? (two ? productsNarrow<true, true> : productsNarrow<true, false>)
                                   : (two ? productsNarrow<false, true> : productsNarrow<false, false>);
    f (sumRe, sumIm, x1Re, x1Im, h1Re, h1Im, x2Re, x2Im, h2Re, h2Im, count);
}

void separate (const double* re, const double* im, int size, double* x0Re, double* x0Im, double* x1Re,
               double* x1Im) noexcept
{
#if OSV_WIDE_VECTORS
    if (wideVectorsAvailable())
        return separateWide (re, im, size, x0Re, x0Im, x1Re, x1Im);
#endif
    separateNarrow (re, im, size, x0Re, x0Im, x1Re, x1Im);
}
} // namespace

//==============================================================================
// Audio thread

void Convolver::process (double* channel0, double* channel1, int numSamples) noexcept
{
    double* const ownChannels[2] = { channel0, channel1 };
    double* const* groupChannels[1] = { ownChannels };
    Convolver* self = this;
    processShared (&self, groupChannels, 1, channel1 != nullptr ? 2 : 1, numSamples);
}

void Convolver::processShared (Convolver* const* group, double* const* const* channels, int groupSize,
                               int numChannels, int numSamples) noexcept
{
    if (groupSize <= 0 || numSamples <= 0 || ! group[0]->isPrepared())
        return;

    Convolver& lead = *group[0];
    const int channelCount = numChannels >= 2 ? 2 : 1;
    int done = 0;
    while (done < numSamples)
    {
        const int piece = std::min (numSamples - done, lead.partition - lead.fill);
        double* input[2] = { channels[0][0] + done, channelCount == 2 ? channels[0][1] + done : nullptr };
        lead.pushInput (input, channelCount, piece);

        for (int g = 0; g < groupSize; ++g)
        {
            double* output[2] = { channels[g][0] + done, channelCount == 2 ? channels[g][1] + done : nullptr };
            group[g]->renderPiece (output, lead, channelCount, piece);
            group[g]->advanceCrossfade (piece);
            group[g]->spreadProducts (lead, channelCount, piece);
        }

        lead.fill += piece;
        if (lead.fill == lead.partition)
        {
            lead.fill = 0;
            for (int g = 0; g < groupSize; ++g)
                group[g]->takeOver (channelCount);
            lead.transformInput (channelCount);
            for (int g = 0; g < groupSize; ++g)
                group[g]->convolveBlock (lead, channelCount);
        }
        done += piece;
    }
}

// Copies the piece into the current halves and passes it through the plain delay lines, keeping
// the delayed samples for renderPiece (so the output may overwrite the input). A NaN or infinity
// goes into the half as 0, and the channel remembers it (the plain delay passes it on as it is).
void Convolver::pushInput (double* const* input, int channelCount, int count) noexcept
{
    for (int c = 0; c < channelCount; ++c)
    {
        Channel& channel = channels[c];
        double* __restrict half = channel.currentHalf.data() + fill;
        const double* __restrict in = input[c];
        std::uint64_t nonFinite = 0;  // checked in the copy, which reads every sample anyway
        for (int i = 0; i < count; ++i)
        {
            half[i] = in[i];
            nonFinite |= nonFiniteBits (in[i]);
        }
        if ((nonFinite << 1) != 0)  // any bit but the sign
        {
            channel.currentHalfNonFinite = true;
            for (int i = 0; i < count; ++i)
                if (! std::isfinite (half[i]))
                    half[i] = 0.0;
        }

        int position = delayPosition;
        int done = 0;
        while (done < count)
        {
            const int run = std::min (count - done, latency - position);
            double* __restrict line = channel.plainDelay.data() + position;
            double* __restrict delayed = channel.delayed.data() + done;
            const double* __restrict in = input[c] + done;
            for (int i = 0; i < run; ++i)
            {
                delayed[i] = line[i];
                line[i] = in[i];
            }
            done += run;
            position = (position + run) % latency;
        }
    }
    delayPosition = (delayPosition + count) % latency;
}

void Convolver::renderPiece (double* const* output, const Convolver& lead, int channelCount, int count) noexcept
{
    const int offset = lead.fill;
    for (int c = 0; c < channelCount; ++c)
    {
        const double* delayed = lead.channels[c].delayed.data();
        const double* y = current != nullptr ? channels[c].outCurrent.data() + offset : delayed;
        double* out = output[c];
        if (! crossfading)
        {
            // A plain loop: blocks are short, and y never overlaps the output.
            for (int i = 0; i < count; ++i)
                out[i] = y[i];
            continue;
        }
        const double* z = previous != nullptr ? channels[c].outPrevious.data() + offset : delayed;
        for (int i = 0; i < count; ++i)
        {
            const double r = double (crossfadePosition + i) / double (crossfadeLength);
            out[i] = r < 1.0 ? r * y[i] + (1.0 - r) * z[i] : y[i];
        }
    }
}

void Convolver::advanceCrossfade (int count) noexcept
{
    if (! crossfading)
        return;
    crossfadePosition += count;
    if (crossfadePosition < crossfadeLength)
        return;

    crossfading = false;
    const Spectra* waiting = next.load (std::memory_order_relaxed);
    if (previous != nullptr && previous != current && previous != waiting)
    {
        releaseSlot (previous);
        retire (previous);
    }
    previous = nullptr;
}

int Convolver::productsFor (const Spectra* kernel, int channelCount) const noexcept
{
    return channelCount * (std::min (kernel->partitions, slots) - 1);
}

void Convolver::spreadProducts (const Convolver& lead, int channelCount, int count) noexcept
{
    const int newestBlock = (lead.spectrumIndex + 1) % slots;  // where the coming input block will go
    const int reached = lead.fill + count;

    // Current and previous kernel: by the boundary all products but those with the coming block
    // are done, spread in proportion to the period's progress.
    if (reached < partition)
    {
        const Spectra* kernels[2] = { current, crossfading && previous != current ? previous : nullptr };
        for (const Spectra* kernel : kernels)
        {
            if (kernel == nullptr)
                continue;
            if (AccumulationSlot* slot = takeSlot (kernel))
            {
                const int total = productsFor (kernel, channelCount);
                const int goal = (int) (((long long) reached * total + partition - 1) / partition);
                runProducts (*slot, kernel, goal, channelCount, lead, newestBlock);
            }
        }
    }

    // A waiting kernel gets its products over at most P - 1 samples, so it is complete by the
    // second boundary at the latest.
    const Spectra* waiting = next.load (std::memory_order_acquire);
    if (waiting != nullptr && waiting != current && waiting != previous)
        if (AccumulationSlot* slot = takeSlot (waiting))
        {
            const int total = productsFor (waiting, channelCount);
            const int span = std::max (1, partition - 1);
            const int step = (int) (((long long) total * count + span - 1) / span);
            runProducts (*slot, waiting, std::min (total, slot->progress + step), channelCount, lead, newestBlock);
        }
}

// Products number progress ... goal - 1 of `kernel` for the output block whose newest input block
// sits at newestBlock: product q is channel q / (W / c), kernel partition q % (W / c) + 1, with the
// input spectrum that many blocks older.
void Convolver::runProducts (AccumulationSlot& slot, const Spectra* kernel, int goal, int channelCount,
                             const Convolver& lead, int newestBlock) noexcept
{
    const int perChannel = std::min (kernel->partitions, slots) - 1;
    goal = std::min (goal, channelCount * perChannel);
    const int bins = partition + 1;
    const size_t block = (size_t) (2 * partition + 2);

    auto input = [&] (int c, int k)
    { return lead.channels[c].spectra.data() + (size_t) ((newestBlock - k + slots) % slots) * block; };

    while (slot.progress < goal)
    {
        const int q = slot.progress;
        const int c = q / perChannel;
        const int k = q % perChannel + 1;
        double* sumRe = slot.sums[c].data();
        double* sumIm = sumRe + bins;
        const double* x1 = input (c, k);
        const double* h1 = kernel->block (k);
        const bool add = ! slot.fresh[c];
        slot.fresh[c] = false;
        if (q + 1 < goal && k < perChannel)
        {
            const double* x2 = input (c, k + 1);
            const double* h2 = kernel->block (k + 1);
            products (add, sumRe, sumIm, x1, x1 + bins, h1, h1 + bins, x2, x2 + bins, h2, h2 + bins, bins);
            slot.progress += 2;
        }
        else
        {
            products (add, sumRe, sumIm, x1, x1 + bins, h1, h1 + bins, nullptr, nullptr, nullptr, nullptr, bins);
            slot.progress += 1;
        }
    }
}

Convolver::AccumulationSlot* Convolver::takeSlot (const Spectra* kernel) noexcept
{
    for (auto& slot : accumulation)
        if (slot.kernel == kernel)
            return &slot;

    const Spectra* waiting = next.load (std::memory_order_relaxed);
    for (auto& slot : accumulation)
    {
        if (slot.kernel == nullptr || (slot.kernel != current && slot.kernel != previous && slot.kernel != waiting))
        {
            slot.kernel = kernel;
            slot.progress = 0;
            slot.fresh[0] = slot.fresh[1] = true;
            return &slot;
        }
    }
    assert (false && "more kernels in use than accumulation slots");
    return nullptr;
}

void Convolver::releaseSlot (const Spectra* kernel) noexcept
{
    for (auto& slot : accumulation)
        if (slot.kernel == kernel)
            slot.kernel = nullptr;
}

//==============================================================================
// Partition boundary

// A waiting kernel takes over once no crossfade runs and all its products for this block are done.
void Convolver::takeOver (int channelCount) noexcept
{
    const Spectra* waiting = next.load (std::memory_order_acquire);
    if (crossfading || waiting == nullptr)
        return;

    for (auto& slot : accumulation)
        if (slot.kernel == waiting && slot.progress >= productsFor (waiting, channelCount))
        {
            next.store (nullptr, std::memory_order_release);
            crossfading = true;
            crossfadePosition = 0;
            previous = current;
            current = waiting;
            return;
        }
}

// Transforms the last 2P input samples, both channels in one complex transform (channel 0 as the
// real and channel 1 as the imaginary part), and stores their spectra as the newest block; counts,
// per channel, the spectra since the last one whose input was not finite.
void Convolver::transformInput (int channelCount) noexcept
{
    spectrumIndex = (spectrumIndex + 1) % slots;

    double* re = workRe.data();
    double* im = workIm.data();
    const bool stereo = channelCount == 2;
    fft.forwardTwoReal (channels[0].previousHalf.data(), channels[0].currentHalf.data(),
                        stereo ? channels[1].previousHalf.data() : nullptr,
                        stereo ? channels[1].currentHalf.data() : nullptr, re, im);

    const int bins = partition + 1;
    const size_t offset = (size_t) spectrumIndex * (size_t) (2 * bins);
    double* x0Re = channels[0].spectra.data() + offset;
    double* x0Im = x0Re + bins;
    if (stereo)
    {
        double* x1Re = channels[1].spectra.data() + offset;
        double* x1Im = x1Re + bins;
        // X0 = (Z[k] + conj Z[N-k]) / 2, X1 = (Z[k] - conj Z[N-k]) / 2i, with Z[N] = Z[0].
        x0Re[0] = 0.5 * (re[0] + re[0]);
        x0Im[0] = 0.5 * (im[0] - im[0]);
        x1Re[0] = 0.5 * (im[0] + im[0]);
        x1Im[0] = 0.5 * (re[0] - re[0]);
        separate (re, im, 2 * partition, x0Re, x0Im, x1Re, x1Im);
    }
    else
    {
        std::memcpy (x0Re, re, sizeof (double) * (size_t) bins);
        std::memcpy (x0Im, im, sizeof (double) * (size_t) bins);
    }

    for (int c = 0; c < channelCount; ++c)
    {
        Channel& channel = channels[c];
        const bool nonFinite = channel.previousHalfNonFinite || channel.currentHalfNonFinite;
        channel.spectraSinceNonFinite = nonFinite ? 0 : std::min (channel.spectraSinceNonFinite + 1, slots);
        channel.currentHalf.swap (channel.previousHalf);
        channel.previousHalfNonFinite = channel.currentHalfNonFinite;
        channel.currentHalfNonFinite = false;
    }
}

void Convolver::convolveBlock (Convolver& lead, int channelCount) noexcept
{
    if (current != nullptr)
    {
        double* outputs[2] = { channels[0].outCurrent.data(), channels[1].outCurrent.data() };
        convolve (current, outputs, lead, channelCount);
    }
    if (crossfading && previous != nullptr)
    {
        double* outputs[2] = { channels[0].outPrevious.data(), channels[1].outPrevious.data() };
        convolve (previous, outputs, lead, channelCount);
    }

    flushHeldBack();

    // The waiting kernel's products for the coming block start from scratch.
    const Spectra* waiting = next.load (std::memory_order_acquire);
    if (waiting != nullptr && waiting != current && waiting != previous)
        if (AccumulationSlot* slot = takeSlot (waiting))
        {
            slot->progress = 0;
            slot->fresh[0] = slot->fresh[1] = true;
        }
}

// Completes the kernel's products for the block just stored, adds the newest block's product,
// and turns the two channels' sums into one complex spectrum A + iB whose inverse transform holds
// channel 0 in the real and channel 1 in the imaginary parts (overlap-save keeps the second half).
void Convolver::convolve (const Spectra* kernel, double* const* outputs, Convolver& lead, int channelCount) noexcept
{
    AccumulationSlot* slot = takeSlot (kernel);
    if (slot == nullptr)
        return;

    const int bins = partition + 1;
    const int size = 2 * partition;
    runProducts (*slot, kernel, productsFor (kernel, channelCount), channelCount, lead, lead.spectrumIndex);
    const size_t newest = (size_t) lead.spectrumIndex * (size_t) (2 * bins);
    const double* h0 = kernel->block (0);
    for (int c = 0; c < channelCount; ++c)
    {
        const double* x = lead.channels[c].spectra.data() + newest;
        double* sums = slot->sums[c].data();
        products (! slot->fresh[c], sums, sums + bins, x, x + bins, h0, h0 + bins, nullptr, nullptr, nullptr,
                  nullptr, bins);
    }

    const bool stereo = channelCount == 2;
    double* re = lead.workRe.data();
    double* im = lead.workIm.data();
    const double* a = slot->sums[0].data();
    const double* b = slot->sums[1].data();
    lead.fft.inverseTwoRealUnscaled (a, a + bins, stereo ? b : nullptr, stereo ? b + bins : nullptr, re, im);

    const double scale = 1.0 / size;  // exact: N is a power of two
    for (int i = 0; i < partition; ++i)
        outputs[0][i] = re[partition + i] * scale;
    if (stereo)
        for (int i = 0; i < partition; ++i)
            outputs[1][i] = im[partition + i] * scale;

    // A block whose spectra held a non-finite input (as 0) is as undefined as that input, as the
    // transform of the input itself would have made it.
    const int reach = std::min (kernel->partitions, slots);
    for (int c = 0; c < channelCount; ++c)
        if (lead.channels[c].spectraSinceNonFinite < reach)
            std::fill (outputs[c], outputs[c] + partition, std::numeric_limits<double>::quiet_NaN());

    // The sums start again from the next product, which writes instead of adding.
    slot->progress = 0;
    slot->fresh[0] = slot->fresh[1] = true;
}

} // namespace osv
