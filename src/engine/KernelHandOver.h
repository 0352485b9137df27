#pragma once
// The linear-phase crossover kernels on their way to the audio thread and back. Kernels are
// designed off the audio thread (the builder thread, and prepareToPlay or a restore on the message
// thread), handed over through one exchange slot per crossover, installed in the linear-phase
// splitter by the audio thread, and handed back to be freed off it: the audio thread never frees
// one. Owns every kernel pending, handed back or stranded; the splitter (not owned) owns the ones
// installed in it. Each group of functions below says which thread calls it.

#include "dsp/LinearSplitter.h"
#include "dsp/Spectra.h"

#include <atomic>
#include <memory>

namespace osv
{
class KernelHandOver
{
public:
    static constexpr int kCrossovers = LinearSplitter::kCrossovers;
    static constexpr int kStrandedKernels = 8;

    explicit KernelHandOver (LinearSplitter& splitterToFeed) noexcept : splitter (splitterToFeed) {}
    // Deletes the kernels still on their way; call it once the builder thread has stopped.
    ~KernelHandOver();
    KernelHandOver (const KernelHandOver&) = delete;
    KernelHandOver& operator= (const KernelHandOver&) = delete;

    // Audio thread (and the message thread while no block runs): installs the kernels handed over
    // since the last call; one designed for another rate, and any stranded earlier, go back to be freed.
    void takeOver() noexcept;
    // Audio thread: true when the splitter's kernels were designed for exactly cuts[0 .. crossovers).
    bool installedFor (const double* cuts, int crossovers) const noexcept;

    // Message thread, while no block runs (prepareToPlay). A new rate: the splitter's kernels and
    // the pending ones go, and whatever the builder is designing for the old rate is dropped.
    void resetForRate (double sampleRate);
    // Message thread, while no block runs (prepareToPlay): takes over what was handed over already,
    // then designs and installs at once a kernel for each of cuts[0 .. crossovers) the splitter lacks.
    void installNow (const double* cuts, int crossovers, double sampleRate);
    // Message thread (a restore, or a new configuration while the audio is stopped): designs a kernel
    // for `cut` and hands it to the audio thread, unless one for that cut is on its way or installed
    // already.
    void hand (int crossover, double cut, double sampleRate);

    // Builder thread: frees every kernel the splitter retired or the audio thread handed back;
    // returns how many.
    int freeReturned();
    // Builder thread: hands over a kernel designed for `cut`, unless since the design began the rate
    // changed (generationSeen), the crossover moved, or another kernel was handed there (handedSeen).
    // Returns how many kernels it freed: the late one, or a pending one it replaced.
    int offer (int crossover, std::unique_ptr<Spectra> kernel, double cut, double handedSeen, int generationSeen);
    int getGeneration() const noexcept { return generation.load(); }
    double getRate() const noexcept { return rate.load(); }
    // The cut of the newest kernel handed to the audio thread or installed at a crossover, -1 = none.
    double getHandedCut (int crossover) const noexcept { return handedCuts[crossover].load(); }

    // Any thread but the audio thread: designs a low-pass kernel, counted as designed.
    std::unique_ptr<Spectra> design (double cut, double sampleRate);

    // Kernels designed and freed so far by every thread, and held now (pending, installed, retired,
    // handed back or stranded); message thread, while no block runs. Designed = freed + held once
    // everything has settled.
    int getDesigned() const noexcept { return designed.load(); }
    int getFreed() const noexcept { return freed.load(); }
    int countHeld() const noexcept;

    // The audio thread's ordered crossovers for the builder, -1 = not in use. Written by the audio
    // thread as the crossovers move, and by prepareToPlay, a restore and a new configuration while no
    // block runs; the builder designs for what it reads here.
    std::atomic<double> sharedCuts[kCrossovers] { { -1.0 }, { -1.0 }, { -1.0 }, { -1.0 } };

private:
    void handBack (const Spectra* kernel) noexcept;  // audio thread
    int exchangePending (int crossover, std::unique_ptr<Spectra> kernel, double cut);

    LinearSplitter& splitter;  // not owned

    std::atomic<double> rate { 48000.0 };  // the prepared rate, for the builder's designs
    std::atomic<int> generation { 0 };     // counts rate changes: a design begun before one is dropped
    // The newest kernel per crossover, exchanged by its designers and the audio thread.
    std::atomic<const Spectra*> pending[kCrossovers] {};
    // One kernel of a stale rate handed back for freeing: compare-and-swap by the audio thread,
    // exchange by the builder.
    std::atomic<const Spectra*> returned { nullptr };
    // Per crossover, the cut of the newest kernel handed over or installed (-1 none): whoever designs
    // a kernel (builder, prepareToPlay, a restore) skips a cut that is already there.
    std::atomic<double> handedCuts[kCrossovers] { { -1.0 }, { -1.0 }, { -1.0 }, { -1.0 } };
    std::atomic<int> designed { 0 }, freed { 0 };
    // Audio thread: stale kernels that found `returned` occupied wait here for the next block.
    const Spectra* stranded[kStrandedKernels] {};
};
} // namespace osv
