#pragma once
// The summary a timing table prints of one row's measured times, in the times' own unit.

#include <vector>

namespace osvbench
{
struct TimeSummary
{
    double mean, median, p99, best;
};

TimeSummary summarise (std::vector<double> times);
} // namespace osvbench
