#pragma once
// A FIR kernel in the time domain (Kernel) and the same kernel transformed into the partition
// spectra that the partitioned convolver multiplies with (Spectra). Both are built off the audio
// thread (make() allocates and transforms); a Spectra is never changed after creation, so the
// audio thread may read it while it is installed in a Convolver.

#include <memory>
#include <vector>

namespace osv
{
struct Kernel
{
    int length = 0;
    std::vector<double> taps;  // length values, tap 0 first
};

struct Spectra
{
    double sampleRate = 0.0;  // rate the kernel was designed for
    double cut = 0.0;         // crossover frequency it was designed for (set by the designer), 0 = none
    int length = 0;           // L, taps of the kernel
    int partition = 0;        // P, samples per partition
    int partitions = 0;       // K = ceil(L / P)
    // K blocks of 2P + 2 doubles. Block k is the spectrum of taps k*P ... k*P + P - 1 zero-padded
    // to 2P samples: the real parts of bins 0 ... P, then their imaginary parts.
    std::vector<double> data;

    int blockSize() const noexcept { return 2 * partition + 2; }
    const double* block (int k) const noexcept { return data.data() + (size_t) k * (size_t) blockSize(); }

    // partition: a power of two, at least 1. Allocates; never call it on the audio thread.
    static std::unique_ptr<Spectra> make (const Kernel& kernel, int partition, double sampleRate);
};
} // namespace osv
