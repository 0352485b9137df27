#include "dsp/Splitter.h"

#include <algorithm>
#include <cmath>

namespace osv
{
void Splitter::prepare (double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate;
    alpha = std::exp (-double (kUpdateInterval) / (kGlideSeconds * sampleRate));
    reset();
}

void Splitter::reset() noexcept
{
    for (int j = 0; j < kMaxCuts; ++j)
    {
        stageA[j] = stageB[j] = stageC[j] = Stage {};
        for (int b = 0; b < kMaxCuts; ++b)
            allPass[b][j] = Stage {};
    }
    snap = true;
    countdown = 0;
}

void Splitter::setCuts (const double* cuts, int bands) noexcept
{
    bands = std::clamp (bands, kMinBands, kMaxBands);
    const bool snapNow = snap || bands != bandCount;
    bandCount = bands;

    for (int j = 0; j < bandCount - 1; ++j)
    {
        targetPositions[j] = std::log2 (std::clamp (cuts[j], kLowestCut, kHighestCut));
        if (snapNow)
            currentPositions[j] = targetPositions[j];
    }
    if (snapNow)
    {
        snap = false;
        actualizar();
    }
}

void Splitter::actualizar() noexcept
{
    constexpr double pi = 3.14159265358979323846;
    const double highest = kHighestFilterRatio * sampleRate;
    for (int j = 0; j < bandCount - 1; ++j)
    {
        const double fc = std::clamp (std::exp2 (currentPositions[j]), kLowestFilterHz, highest);
        auto& c = coefficients[j];
        c.g = std::tan (pi * fc / sampleRate);
        c.k = kDamping;
        c.a1 = 1.0 / (1.0 + c.g * (c.g + c.k));
    }
}

void Splitter::glide() noexcept
{
    for (int j = 0; j < bandCount - 1; ++j)
        currentPositions[j] = targetPositions[j] + (currentPositions[j] - targetPositions[j]) * alpha;
    actualizar();
}

double Splitter::getCurrentCut (int index) const noexcept { return std::exp2 (currentPositions[index]); }
double Splitter::getTargetCut (int index) const noexcept { return std::exp2 (targetPositions[index]); }

namespace
{

// One trapezoidal state-variable stage on one channel.
inline void tick (double x, double g, double k, double a1, double& s1, double& s2,
                  double& lp, double& bp) noexcept
{
    bp = a1 * (s1 + g * (x - s2));
    lp = s2 + g * bp;
    s1 = 2.0 * bp - s1;
    s2 = 2.0 * lp - s2;
}
} // namespace

template <int Channels>
void Splitter::splitBlock (const float* const* inputs, int numSamples, float* const* const* outputs) noexcept
{
    const int crossovers = bandCount - 1;

    for (int i = 0; i < numSamples; ++i)
    {
        if (countdown > 0)
            --countdown;
        else
        {
            glide();
            countdown = kUpdateInterval - 1;
        }

        double x[Channels];
        for (int c = 0; c < Channels; ++c)
            x[c] = inputs[c][i];

        for (int j = 0; j < crossovers; ++j)
        {
            const double g = coefficients[j].g, k = coefficients[j].k, a1 = coefficients[j].a1;
            double low[Channels];
            for (int c = 0; c < Channels; ++c)
            {
                double lpA, bpA, lpB, bpB, lpC, bpC;
                tick (x[c], g, k, a1, stageA[j].s1[c], stageA[j].s2[c], lpA, bpA);
                const double hpA = x[c] - k * bpA - lpA;
                tick (lpA, g, k, a1, stageB[j].s1[c], stageB[j].s2[c], lpB, bpB);
                tick (hpA, g, k, a1, stageC[j].s1[c], stageC[j].s2[c], lpC, bpC);
                low[c] = lpB;
                x[c] = hpA - k * bpC - lpC;
            }

            // Band j carries the phase of every crossover above it.
            for (int m = j + 1; m < crossovers; ++m)
            {
                const double gm = coefficients[m].g, km = coefficients[m].k, a1m = coefficients[m].a1;
                auto& ap = allPass[j][m];
                for (int c = 0; c < Channels; ++c)
                {
                    double lp, bp;
                    tick (low[c], gm, km, a1m, ap.s1[c], ap.s2[c], lp, bp);
                    low[c] = low[c] - 2.0 * km * bp;
                }
            }
            for (int c = 0; c < Channels; ++c)
                outputs[j][c][i] = float (low[c]);
        }
        for (int c = 0; c < Channels; ++c)
            outputs[crossovers][c][i] = float (x[c]);
    }
}

void Splitter::process (const float* const* inputs, int numChannels, int numSamples,
                        float* const* const* outputs) noexcept
{
    if (numSamples <= 0 || numChannels <= 0)
        return;
    if (numChannels >= 2)
        splitBlock<2> (inputs, numSamples, outputs);
    else
        splitBlock<1> (inputs, numSamples, outputs);
}
} // namespace osv
