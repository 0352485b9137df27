// Small deterministic test signals as plain sample vectors, and a seeded noise generator.
// No shared state: use from any thread, one Noise object per thread.
#pragma once

#include <cstdint>
#include <vector>

namespace osvtest
{

// Uniform white noise in [-1, 1), the same sequence for the same seed on every run and machine.
class Noise
{
public:
    explicit Noise (uint32_t seed = 1) noexcept;

    float next() noexcept;
    std::vector<float> samples (int count);

private:
    uint64_t state;
};

// length samples of silence with one sample of amplitude at position.
std::vector<float> impulse (int length, int position = 0, float amplitude = 1.0f);

// length samples of amplitude × sin(2π × frequency × n / sampleRate).
std::vector<float> sine (int length, double frequency, double sampleRate, float amplitude = 1.0f);

// Index of the sample with the largest magnitude (the first one on ties), -1 when empty.
int peakIndex (const float* samples, int count);

} // namespace osvtest
