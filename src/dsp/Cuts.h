#pragma once
// The two rules every crossover frequency passes through: ordering a cut list (inside 20 Hz ..
// 20 kHz, neighbours at least half an octave apart) and deriving the cuts for a new band count.
// Pure functions: no state, no allocation, callable from any thread including the audio thread.

namespace osv
{
static constexpr double kLowestCut = 20.0;
static constexpr double kHighestCut = 20000.0;
static constexpr double kMinimumSpacing = 1.4142135623730951;  // half an octave
static constexpr int kMaxCuts = 4;
static constexpr int kMinBands = 2;
static constexpr int kMaxBands = 5;

// Orders the first `count` cuts in place, keeping cuts[anchor] where it is unless the range forces
// it to move. A negative anchor means 0; one past the end means the last cut. The result has no meaning.
double ordenarCortes (double* cuts, int count, int anchor) noexcept;

// Writes newBands - 1 cuts derived from the cuts of oldBands. `remembered` (may be null) is the
// cut list the new band count had when it was last left; its cuts come back where they still fit.
void derivarCortes (const double* oldCuts, int oldBands, int newBands,
                    const double* remembered, double* out) noexcept;
} // namespace osv
