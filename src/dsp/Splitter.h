#pragma once
// Zero-latency band splitter: fourth-order Linkwitz-Riley crossovers built from trapezoidal
// state-variable stages, with all-pass compensation so that the bands sum to an all-pass signal.
// Owned by the processor; prepare/reset/setCuts/process all run on the audio thread (prepare on the
// thread that runs prepareToPlay). No allocation, no locks; trigonometry only every 32 samples and
// only while a cut glides. Non-finite input costs its own channel one block: after it that
// channel's filters start from silence, and the other channel never notices.

#include "dsp/Cuts.h"

namespace osv
{
class Splitter
{
public:
    static constexpr double kDamping = 1.414213562373095;    // Butterworth damping of every stage
    static constexpr double kLowestFilterHz = 5.0;
    static constexpr double kHighestFilterRatio = 0.49;      // of the sample rate
    static constexpr double kGlideSeconds = 0.02;
    static constexpr int kUpdateInterval = 32;               // samples between coefficient updates

    void prepare (double sampleRate, int maximumBlockSize) noexcept;
    void reset() noexcept;
    void setCuts (const double* cuts, int bands) noexcept;
    void actualizar() noexcept;

    // outputs[b][c]: band b, channel c, for every band below the band count. Only the first two
    // input channels are split. Outputs must not alias the inputs of a later channel or sample.
    void process (const float* const* inputs, int numChannels, int numSamples,
                  float* const* const* outputs) noexcept;

    int getBandCount() const noexcept { return bandCount; }
    double getCurrentCut (int index) const noexcept;  // Hz, where the glide is now
    double getTargetCut (int index) const noexcept;   // Hz

private:
    struct Coefficients
    {
        double g = 0.0, k = kDamping, a1 = 1.0;
    };

    // Filter states, laid out the way the block loop runs them. Crossover m's stages share its
    // coefficients and run side by side, each stage's two channels next to each other:
    //   level m, front: all-pass of band m-1 for crossover m | stage A of crossover m (m >= 1);
    //                   stage A alone at level 0;
    //   level m, split: stage B | stage C of crossover m;
    //   compensation:   all-pass of band 0 for crossover 2; all-pass of bands 0 | 1 for crossover 3.
    // Plain doubles (no over-aligned types in the class); the loop keeps them in registers.
    struct Pair
    {
        double s1[2] {}, s2[2] {};  // [channel]
    };
    struct Quad
    {
        double s1[4] {}, s2[4] {};  // [stage × 2 + channel]
    };
    struct Filters
    {
        Pair front0;
        Quad front[kMaxCuts - 1];  // levels 1 .. 3
        Quad split[kMaxCuts];      // levels 0 .. 3
        Pair compensate2;
        Quad compensate3;
    };

    struct Run;  // the block loop, in Splitter.cpp
    void glide() noexcept;
    void silenceNonFiniteChannels() noexcept;  // zeroes the states of a channel that holds a NaN or infinity

    double sampleRate = 48000.0;
    double alpha = 0.0;
    double targetPositions[kMaxCuts] {};
    double currentPositions[kMaxCuts] {};
    bool snap = true;
    // True once the current positions sit exactly on their targets and the coefficients were
    // computed from them: a glide step would then compute the same coefficients again.
    bool settled = false;
    int countdown = 0;
    int bandCount = 3;

    Coefficients coefficients[kMaxCuts];
    Filters filters;
};
} // namespace osv
