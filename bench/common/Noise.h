#pragma once
// The benchmarks' test signal: uniform white noise from one Numerical Recipes LCG, the same on
// every run.

#include <initializer_list>
#include <vector>

namespace osvbench
{
// Fills each channel in turn with `length` samples of noise of ±amplitude, the LCG seeded once
// with `seed` and running on from one channel into the next.
void fillNoise (std::initializer_list<std::vector<float>*> channels, int length, unsigned seed, float amplitude);
} // namespace osvbench
