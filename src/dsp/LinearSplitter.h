#pragma once
// Linear-phase band splitter: every crossover is a long linear-phase FIR low-pass run by a
// partitioned convolver; band j is the difference of two neighbouring low-passes and the top band
// the delayed input minus the highest one, so the bands add up exactly to the input delayed by
// getLatency(). Owns its five convolvers (four crossovers and one plain delay) and their scratch.
// Threads: prepare on the thread that prepares playback; reset, install, clearKernels and process
// on the audio thread; kernels come from the builder thread (FirDesign) and go back to it through
// each crossover convolver's retired ring (getCrossover (k).takeRetired()).

#include "dsp/Convolver.h"
#include "dsp/Cuts.h"

#include <vector>

namespace osv
{
class LinearSplitter
{
public:
    static constexpr int kCrossovers = kMaxCuts;
    static constexpr int kConvolvers = kCrossovers + 1;  // the crossovers and the delay

    // Sizes everything for fs (kernel length and partition by rate) and blocks of up to blockSize
    // samples. Installed kernels that fit the new sizes stay, with their cuts.
    void prepare (double sampleRate, int blockSize);
    // Zeroes the signal state of all five convolvers; the kernels stay.
    void reset() noexcept;

    // inputs: numChannels float channels (only the first two are split). outputs[b][c]: band b,
    // channel c, for every band below `bands` (clamped to 2 ... 5). Mono input fills channel 0 only.
    void process (const float* const* inputs, int numChannels, int numSamples, int bands,
                  float* const* const* outputs) noexcept;

    // Hands a kernel to crossover k's convolver when its length and sample rate are this splitter's,
    // and records its cut; the convolver owns it from then on. Returns false, keeping nothing,
    // for a kernel of another rate or size (or when not prepared): the caller still owns it.
    bool install (int crossover, const Spectra* kernel) noexcept;
    // Right after prepare or reset: kernels handed over and still waiting take over at once, with no
    // crossfade, so that playback starts on them exactly.
    void settle() noexcept;
    // Sends every crossover's kernels to its retired ring and sets all kernel cuts to 0 (a new rate).
    void clearKernels() noexcept;

    Convolver& getCrossover (int crossover) noexcept { return crossovers[crossover]; }
    const Convolver& getCrossover (int crossover) const noexcept { return crossovers[crossover]; }
    // The frequency the kernel handed to crossover k was designed for, 0 = none.
    double getKernelCut (int crossover) const noexcept { return kernelCuts[crossover]; }

    bool isPrepared() const noexcept { return blockSize > 0; }
    int getLatency() const noexcept { return crossovers[0].getLatency(); }
    int getBlockSize() const noexcept { return blockSize; }
    int getKernelLength() const noexcept { return kernelLength; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    Convolver crossovers[kCrossovers];  // k filters with the low-pass of crossover k
    Convolver delay;                    // never gets a kernel: delays its input by the latency
    int blockSize = 0;                  // 0 = not prepared
    int kernelLength = 0;
    double sampleRate = 0.0;
    double kernelCuts[kCrossovers] {};
    // Per convolver (crossovers, then the delay) and channel: the signal being filtered.
    std::vector<double> scratch[kConvolvers][2];
};
} // namespace osv
