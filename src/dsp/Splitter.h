#pragma once
// Zero-latency band splitter: fourth-order Linkwitz-Riley crossovers built from trapezoidal
// state-variable stages, with all-pass compensation so that the bands sum to an all-pass signal.
// Owned by the processor; prepare/reset/setCuts/process all run on the audio thread (prepare on the
// thread that runs prepareToPlay). No allocation, no locks; trigonometry only every 32 samples.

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

    // Two channels side by side, so both run through the same coefficients in one pass.
    struct Stage
    {
        double s1[2] {}, s2[2] {};
    };

    template <int Channels>
    void splitBlock (const float* const* inputs, int numSamples, float* const* const* outputs) noexcept;
    void glide() noexcept;

    double sampleRate = 48000.0;
    double alpha = 0.0;
    double targetPositions[kMaxCuts] {};
    double currentPositions[kMaxCuts] {};
    bool snap = true;
    int countdown = 0;
    int bandCount = 3;

    Coefficients coefficients[kMaxCuts];
    Stage stageA[kMaxCuts], stageB[kMaxCuts], stageC[kMaxCuts];
    // allPass[b][j]: band b's compensation for crossover j (exists for b < j).
    Stage allPass[kMaxCuts][kMaxCuts];
};
} // namespace osv
