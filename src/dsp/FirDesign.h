#pragma once
// Design of the linear-phase crossover low-passes: a windowed-sinc FIR with a Kaiser window,
// normalised to unit gain at 0 Hz, and its sizes by sample rate. Pure functions that allocate;
// they run on the kernel builder thread or in prepareToPlay, never on the audio thread.

#include "dsp/Spectra.h"

#include <memory>

namespace osv
{
static constexpr double kKaiserBeta = 6.0;
static constexpr int kBesselTerms = 60;  // terms of the I0 power series

// L by sample rate: 16384 below 88200 Hz, 32768 below 176400 Hz, 65536 above.
int kernelLengthFor (double sampleRate) noexcept;
// P for a kernel of `length` taps: length / 16, at least 256.
int partitionFor (int length) noexcept;

// Modified Bessel function of the first kind, order 0, by its power series (kBesselTerms terms).
double besselI0 (double x) noexcept;

// The low-pass taps for cut fc at fs: L taps, tap 0 zero, symmetric about tap L / 2, summing to 1.
Kernel designLowpass (double cutHz, double sampleRate);
// The same kernel as partition spectra, with its cut and sample rate recorded.
std::unique_ptr<Spectra> makeLowpass (double cutHz, double sampleRate);
} // namespace osv
