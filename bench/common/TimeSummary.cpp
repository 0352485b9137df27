/*
 * Sorts its own copy of the times so that ranks become indices: of 100 times, the median is
 * times[50] and p99 is times[98]. Needs at least one time.
 */
#include "TimeSummary.h"

#include <algorithm>
#include <numeric>

namespace osvbench
{
TimeSummary summarise (std::vector<double> times)
{
    std::sort (times.begin(), times.end());
    return { std::accumulate (times.begin(), times.end(), 0.0) / (double) times.size(), times[times.size() / 2],
             times[(size_t) (0.99 * (double) (times.size() - 1))], times.front() };
}
} // namespace osvbench
