/*
 * Makes repeatable noise from the top 24 bits of each LCG state: 0 becomes -amplitude, 8388608
 * becomes 0, and 16777215 lands just under +amplitude.
 */
#include "Noise.h"

#include <cstddef>

namespace osvbench
{
void fillNoise (std::initializer_list<std::vector<float>*> channels, int length, unsigned seed, float amplitude)
{
    for (auto* channel : channels)
    {
        channel->resize ((std::size_t) length);
        for (auto& v : *channel)
        {
            seed = seed * 1664525u + 1013904223u;  // Numerical Recipes LCG
            v = ((float) (seed >> 8) / 8388608.0f - 1.0f) * amplitude;
        }
    }
}
} // namespace osvbench
