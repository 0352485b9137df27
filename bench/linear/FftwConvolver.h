#pragma once
// Benchmark anchor: the same uniformly partitioned overlap-save design as osv::Convolver (partition
// P, frequency-domain delay line, stereo, double precision) built the straightforward way on FFTW3
// real transforms: at every partition boundary each channel is transformed, all partition
// products are summed and transformed back. Owns its FFTW plans and buffers; one thread.

#include <fftw3.h>

#include <vector>

namespace osvbench
{
class FftwConvolver
{
public:
    FftwConvolver (const std::vector<double>& taps, int partition);
    ~FftwConvolver();
    FftwConvolver (const FftwConvolver&) = delete;
    FftwConvolver& operator= (const FftwConvolver&) = delete;

    // Filters n samples of two channels in place; output is delayed by one partition.
    void process (double* left, double* right, int n) noexcept;

private:
    struct Channel
    {
        std::vector<double> history;       // 2P: the previous and the current partition of input
        std::vector<double> spectra;       // K blocks of 2P + 2: real parts, then imaginary parts
        std::vector<double> output;        // P: the block being played
    };

    void block() noexcept;

    int partition, size, partitions;
    int fill = 0;
    int newest = 0;  // delay-line block of the newest input spectrum
    std::vector<double> kernel;  // K blocks of 2P + 2, same layout
    Channel channels[2];
    std::vector<double> sums;    // 2P + 2
    double* timeBuffer;          // FFTW-aligned, 2P
    fftw_complex* frequencyBuffer;  // FFTW-aligned, P + 1
    fftw_plan forward, inverse;
};
} // namespace osvbench
