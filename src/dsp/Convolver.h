#pragma once
// Uniformly partitioned overlap-save convolution of one or two channels with a long FIR kernel at a
// constant cost per sample: the partition products of each period are spread evenly over its
// samples, and a kernel change is crossfaded. Owns all signal memory (allocated by prepare) and
// every kernel installed in it until the kernel leaves through the retired ring.
// Threads: prepare on the thread that prepares playback, never while process runs; reset, process,
// install and clearKernels on the audio thread; takeRetired on the one thread that frees kernels.
//
//     convolver.prepare (16384, 1024, 48000.0);                      // prepareToPlay
//     convolver.install (kernelBuiltElsewhere.release());             // audio thread, between calls
//     convolver.process (left, right, numSamples);                    // audio thread, in place
//     while (auto* old = convolver.takeRetired()) delete old;        // kernel builder thread

#include "dsp/Fft.h"
#include "dsp/Spectra.h"

#include <atomic>
#include <vector>

namespace osv
{
class Convolver
{
public:
    static constexpr double kCrossfadeSeconds = 0.02;
    static constexpr int kAccumulationSlots = 3;  // one each for the current, previous and next kernel
    static constexpr int kRetiredRingSize = 128;  // one entry stays free, so 127 kernels fit
    static constexpr int kHeldBackSize = 4;       // kernels kept back while the retired ring is full

    Convolver() = default;
    ~Convolver();  // deletes every kernel it still holds, in use or retired
    Convolver (const Convolver&) = delete;
    Convolver& operator= (const Convolver&) = delete;

    // Allocates and zeroes all signal memory for kernels of up to kernelLength taps in partitions of
    // `partition` samples (a power of two). Installed kernels built for this partition size and rate
    // stay; others, and a kernel being faded out, go to the retired ring.
    void prepare (int kernelLength, int partition, double sampleRate);
    // Zeroes the signal state (inputs, spectra, partial sums, outputs, delay lines, positions);
    // the kernels stay.
    void reset() noexcept;

    // Filters numSamples samples in place; channel1 == nullptr works in mono and leaves the second
    // channel's state alone. Output t is the input convolved with the current kernel, delayed by the
    // partition size; without a kernel it is the input delayed by getLatency(). A NaN or infinity
    // makes its own channel's filtered output non-finite while it is in the kernel's reach, and
    // never reaches the other channel.
    void process (double* channel0, double* channel1, int numSamples) noexcept;

    // Runs convolvers that are fed the same input as one: group[0] holds the input history (the
    // halves, the spectrum delay line and the plain delay line, transformed once for all) and reads
    // the input from channels[0]; each group[g] writes its own output to channels[g][0 .. numChannels).
    // All must be prepared alike; the input history of group[1 ...] is not used.
    static void processShared (Convolver* const* group, double* const* const* channels, int groupSize,
                               int numChannels, int numSamples) noexcept;

    // Makes `kernel` the next kernel; the convolver takes it over at a partition boundary and fades
    // it in. A next kernel that it replaces goes to the retired ring. Returns false, keeping nothing,
    // when the convolver is not prepared or the kernel's partition size is not the convolver's.
    bool install (const Spectra* kernel) noexcept;
    // Right after prepare or reset, before any sample has passed: a waiting next kernel becomes the
    // current one at once, with no crossfade (the old one goes to the retired ring). The history is
    // silent, so the output is exactly the new kernel's from the first sample.
    void settle() noexcept;
    // Sends the current, previous and next kernel to the retired ring and stops any crossfade.
    void clearKernels() noexcept;
    // The oldest kernel that the convolver has finished with, or nullptr; the caller deletes it.
    const Spectra* takeRetired() noexcept;

    bool isPrepared() const noexcept { return partition > 0; }
    int getPartition() const noexcept { return partition; }
    int getPartitionCount() const noexcept { return slots; }
    int getLatency() const noexcept { return latency; }
    int getCrossfadeLength() const noexcept { return crossfadeLength; }
    bool isCrossfading() const noexcept { return crossfading; }
    const Spectra* getCurrent() const noexcept { return current; }
    const Spectra* getPrevious() const noexcept { return previous; }
    const Spectra* getNext() const noexcept { return next.load (std::memory_order_acquire); }
    // Kernels let go of but not yet taken by takeRetired (in the ring or held back).
    int getRetiredCount() const noexcept
    {
        return (retiredWrite.load() - retiredRead.load() + kRetiredRingSize) % kRetiredRingSize + heldBackCount;
    }

private:
    struct Channel
    {
        std::vector<double> currentHalf, previousHalf;  // P each: the last 2P input samples
        std::vector<double> spectra;                    // K blocks of 2P + 2, layout of a Spectra block
        std::vector<double> outCurrent, outPrevious;    // P each: output blocks of both kernels
        std::vector<double> plainDelay;                 // D: the input delayed by D
        std::vector<double> delayed;                    // P: the plain delay's output for one piece
        // A NaN or infinity reaches the halves as 0, so the transform both channels share stays
        // finite; these remember it, so that this channel's output blocks are still non-finite for
        // as long as the input's spectra are in use, and the other channel's never are.
        bool currentHalfNonFinite = false, previousHalfNonFinite = false;
        int spectraSinceNonFinite = 0;  // spectra stored since the newest non-finite one, at most K
    };

    struct AccumulationSlot
    {
        const Spectra* kernel = nullptr;  // not owned here: the convolver's kernel fields own it
        int progress = 0;                 // products done for the coming output block
        bool fresh[2] { true, true };     // per channel: no product yet, the sums count as zero
        std::vector<double> sums[2];      // per channel, 2P + 2: partial spectrum of the output block
    };

    // The running convolution (ConvolverProcess.cpp). Steps of one piece (at most up to the next
    // partition boundary), then the boundary steps: takeOver, transformInput (the lead only),
    // convolveBlock.
    void pushInput (double* const* input, int channelCount, int count) noexcept;
    void renderPiece (double* const* output, const Convolver& lead, int channelCount, int count) noexcept;
    void advanceCrossfade (int count) noexcept;
    void spreadProducts (const Convolver& lead, int channelCount, int count) noexcept;
    void takeOver (int channelCount) noexcept;
    void transformInput (int channelCount) noexcept;
    void convolveBlock (Convolver& lead, int channelCount) noexcept;
    void convolve (const Spectra* kernel, double* const* outputs, Convolver& lead, int channelCount) noexcept;

    int productsFor (const Spectra* kernel, int channelCount) const noexcept;
    AccumulationSlot* takeSlot (const Spectra* kernel) noexcept;
    void releaseSlot (const Spectra* kernel) noexcept;
    void runProducts (AccumulationSlot& slot, const Spectra* kernel, int goal, int channelCount,
                      const Convolver& lead, int newestBlock) noexcept;
    // The retired ring and the kernels held back from it (Convolver.cpp, with prepare and install).
    void retire (const Spectra* kernel) noexcept;
    bool pushRetired (const Spectra* kernel) noexcept;
    void flushHeldBack() noexcept;

    int partition = 0;          // P, 0 = not prepared
    int slots = 0;              // K, partitions of the frequency-domain delay line
    int latency = 0;            // D = P + L / 2
    int crossfadeLength = 1;    // samples, 20 ms
    int crossfadePosition = 0;  // samples of the running crossfade already output
    int fill = 0;               // 0 ... P - 1, position inside the partition period
    int spectrumIndex = 0;      // delay-line slot of the newest input spectrum
    int delayPosition = 0;      // position in the plain delay lines
    bool crossfading = false;
    const Spectra* current = nullptr;   // owned
    const Spectra* previous = nullptr;  // owned unless it is also current or next
    // Owned unless it is also current or previous. Written by install() between process calls.
    std::atomic<const Spectra*> next { nullptr };
    Fft fft;  // size N = 2P, its bit-reversal table and twiddles
    std::vector<double> workRe, workIm;  // N values for the transforms
    Channel channels[2];
    AccumulationSlot accumulation[kAccumulationSlots];

    // Single producer (audio thread), single consumer (the thread that frees kernels). Each index is
    // written by one side and published with release after (writer) or read with acquire before
    // (reader) the entry itself, so the entry is complete when the other side sees the index.
    const Spectra* retiredRing[kRetiredRingSize] {};
    std::atomic<int> retiredWrite { 0 };
    std::atomic<int> retiredRead { 0 };
    // Audio thread only: kernels that found the ring full, pushed again at the next boundary. A
    // kernel that finds this full too is never freed (the audio thread must not free it).
    const Spectra* heldBack[kHeldBackSize] {};
    int heldBackCount = 0;

    double sampleRate = 0.0;  // rate given to prepare
};
} // namespace osv
