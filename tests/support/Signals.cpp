/*
 * Builds sample vectors by plain arithmetic, so the output depends on the arguments and, for
 * Noise, on how many values were drawn before. The functions that return vectors turn a negative
 * length into an empty result.
 */
#include "Signals.h"

#include <cmath>

namespace osvtest
{

namespace
{
constexpr double kTwoPi = 6.283185307179586476925286766559;
} // namespace

Noise::Noise (uint32_t seed) noexcept
    // the golden-ratio multiplier spreads small seeds over the whole state; | 1 keeps it non-zero
    : state ((uint64_t (seed) * 0x9E3779B97F4A7C15ull) | 1u)
{
}

float Noise::next() noexcept
{
    // xorshift64*
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    // The product shapes the output alone; state keeps the unmultiplied value for the next step.
    // Top bits of 0 give -1, 2^23 gives 0 and 2^24 - 1 gives 1 - 2^-23.
    const uint64_t r = state * 0x2545F4914F6CDD1Dull;
    // the top 24 bits, scaled to [-1, 1) in exact float steps of 2^-23
    return float (r >> 40) * (2.0f / 16777216.0f) - 1.0f;
}

std::vector<float> Noise::samples (int count)
{
    std::vector<float> result (size_t (count > 0 ? count : 0));
    for (auto& s : result)
        s = next();
    return result;
}

std::vector<float> impulse (int length, int position, float amplitude)
{
    std::vector<float> result (size_t (length > 0 ? length : 0), 0.0f);
    if (position >= 0 && position < length)
        result[size_t (position)] = amplitude;
    return result;
}

std::vector<float> sine (int length, double frequency, double sampleRate, float amplitude)
{
    std::vector<float> result (size_t (length > 0 ? length : 0));
    for (size_t n = 0; n < result.size(); ++n)
        result[n] = amplitude * float (std::sin (kTwoPi * frequency * double (n) / sampleRate));
    return result;
}

int peakIndex (const float* samples, int count)
{
    // Starting below zero lets an all-zero signal yield index 0, and the strict comparison keeps
    // the earlier of two equal peaks.
    int best = -1;
    float bestMagnitude = -1.0f;
    for (int i = 0; i < count; ++i)
        if (std::abs (samples[i]) > bestMagnitude)
        {
            bestMagnitude = std::abs (samples[i]);
            best = i;
        }
    return best;
}

} // namespace osvtest
