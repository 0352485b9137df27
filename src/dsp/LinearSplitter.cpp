/*
 * Turns one input into two to five bands by subtracting low-passed copies of it from one another.
 * process copies each piece of input to double scratch, runs the delay and all four low-passes
 * over it as one group, then takes differences. prepare must come first, since install refuses and
 * process returns at once until it has run. install feeds kernels in from outside, and kernelCuts
 * records which cut each crossover was last given.
 */
#include "dsp/LinearSplitter.h"

#include "dsp/FirDesign.h"

#include <algorithm>

namespace osv
{
void LinearSplitter::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    kernelLength = kernelLengthFor (sampleRate);
    // At least 1, so that a splitter prepared with an empty block size still counts as prepared.
    blockSize = std::max (1, newBlockSize);
    const int partition = partitionFor (kernelLength);

    for (int k = 0; k < kCrossovers; ++k)
    {
        crossovers[k].prepare (kernelLength, partition, sampleRate);
        // The convolver dropped its kernels because they no longer fit, so the recorded cut would
        // describe a filter that is gone.
        if (crossovers[k].getCurrent() == nullptr && crossovers[k].getNext() == nullptr)
            kernelCuts[k] = 0.0;
    }
    delay.prepare (kernelLength, partition, sampleRate);

    for (auto& convolver : scratch)
        for (auto& channel : convolver)
            channel.assign ((size_t) blockSize, 0.0);
}

void LinearSplitter::reset() noexcept
{
    for (auto& convolver : crossovers)
        convolver.reset();
    delay.reset();
}

bool LinearSplitter::install (int crossover, const Spectra* kernel) noexcept
{
    if (! isPrepared() || crossover < 0 || crossover >= kCrossovers || kernel == nullptr
        || kernel->length != kernelLength || kernel->sampleRate != sampleRate)
        return false;
    if (! crossovers[crossover].install (kernel))
        return false;
    // Recorded only after the convolver accepts, so a refused kernel leaves the previous cut
    // standing.
    kernelCuts[crossover] = kernel->cut;
    return true;
}

void LinearSplitter::settle() noexcept
{
    for (auto& convolver : crossovers)
        convolver.settle();
}

void LinearSplitter::clearKernels() noexcept
{
    for (int k = 0; k < kCrossovers; ++k)
    {
        crossovers[k].clearKernels();
        kernelCuts[k] = 0.0;
    }
}

void LinearSplitter::process (const float* const* inputs, int numChannels, int numSamples, int bands,
                              float* const* const* outputs) noexcept
{
    if (! isPrepared() || numSamples <= 0 || numChannels <= 0)
        return;

    // n bands need n - 1 crossovers: 3 bands use crossovers 0 and 1.
    const int crossoversInUse = std::clamp (bands, kMinBands, kMaxBands) - 1;
    const int channelCount = std::min (numChannels, 2);

    // The delay convolver leads: it holds the input history that all five share.
    Convolver* group[kConvolvers] = { &delay, &crossovers[0], &crossovers[1], &crossovers[2], &crossovers[3] };
    double* channels[kConvolvers][2];
    for (int c = 0; c < 2; ++c)
    {
        // The delay comes first in the group but last in scratch, hence the shifted indices.
        channels[0][c] = scratch[kCrossovers][c].data();
        for (int k = 0; k < kCrossovers; ++k)
            channels[k + 1][c] = scratch[k][c].data();
    }
    double* const* groupChannels[kConvolvers] = { channels[0], channels[1], channels[2], channels[3], channels[4] };

    for (int done = 0; done < numSamples;)
    {
        // Longer blocks are cut up to fit scratch: 1000 samples with a block size of 512 run as
        // 512 and 488.
        const int piece = std::min (blockSize, numSamples - done);
        for (int c = 0; c < channelCount; ++c)
        {
            const float* in = inputs[c] + done;
            double* to = channels[0][c];
            for (int i = 0; i < piece; ++i)
                to[i] = (double) in[i];
        }

        Convolver::processShared (group, groupChannels, kConvolvers, channelCount, piece);

        for (int c = 0; c < channelCount; ++c)
        {
            const double* delayed = channels[0][c];
            for (int b = 0; b <= crossoversInUse; ++b)
            {
                float* __restrict out = outputs[b][c] + done;
                // With 3 bands the outputs are L0, L1 - L0 and D - L1, where D is the delayed
                // input; the low-passes cancel and the sum is D.
                const double* __restrict upper = b < crossoversInUse ? channels[b + 1][c] : delayed;
                if (b == 0)
                {
                    for (int i = 0; i < piece; ++i)
                        out[i] = (float) upper[i];
                    continue;
                }
                const double* __restrict lower = channels[b][c];
                for (int i = 0; i < piece; ++i)
                    out[i] = (float) (upper[i] - lower[i]);
            }
        }
        done += piece;
    }
}
} // namespace osv
