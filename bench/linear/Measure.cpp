/*
 * Runs a processing function block by block and reports its cost. Under callgrind it only brackets
 * a fixed stretch with counter commands and returns unfilled figures. Otherwise the cost per
 * sample comes from this thread's CPU time, and the worst block from a steady wall clock.
 */
#include "Measure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include <time.h>

#if __has_include(<valgrind/callgrind.h>)
 #include <valgrind/callgrind.h>
 #define OSV_BENCH_HAS_CALLGRIND 1
#else
 #define OSV_BENCH_HAS_CALLGRIND 0
#endif

namespace osvbench
{
namespace
{
// CPU time of this thread: unlike wall time it does not grow while other processes have the core.
double threadCpuNs()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1e9 + (double) now.tv_nsec;
}
} // namespace

Figures measure (const Options& options, const std::string& name, double sampleRate, int blockSize, int period,
                 const std::function<void (int)>& process)
{
    Figures figures;
    if (options.callgrind)
    {
#if OSV_BENCH_HAS_CALLGRIND
        const int samples = kCallgrindPeriods * period;
        // Clears what set-up and warm-up have counted, so the dump covers only the loop below.
        CALLGRIND_ZERO_STATS;
        for (int done = 0; done < samples; done += blockSize)
            process (blockSize);
        const std::string label = name + "|" + std::to_string (samples);
        CALLGRIND_DUMP_STATS_AT (label.c_str());
#endif
        return figures;
    }

    using Clock = std::chrono::steady_clock;
    // With a period of 1024 and blocks of 64 there are 16 positions, and the transform work recurs
    // at the same one each time. At 48 kHz, 4 seconds round to 188 periods, or 3008 blocks.
    const int positions = std::max (1, period / blockSize);
    const long periods = std::max (1L, std::lround (options.seconds * sampleRate / period));
    const long blocks = periods * period / blockSize;
    std::vector<double> fastestAt ((size_t) positions, std::numeric_limits<double>::max());
    double bestTotal = std::numeric_limits<double>::max();

    for (int run = 0; run < options.repeats; ++run)
    {
        const double runStart = threadCpuNs();
        for (long b = 0; b < blocks; ++b)
        {
            const auto start = Clock::now();
            process (blockSize);
            const double ns = std::chrono::duration<double, std::nano> (Clock::now() - start).count();
            auto& fastest = fastestAt[(size_t) (b % positions)];
            fastest = std::min (fastest, ns);
        }
        bestTotal = std::min (bestTotal, threadCpuNs() - runStart);
    }

    figures.nsPerSample = bestTotal / double (blocks * blockSize);
    figures.worstBlockUs = *std::max_element (fastestAt.begin(), fastestAt.end()) / 1000.0;
    const auto found = options.instructionsPerSample.find (name);
    // A case without a recorded count keeps the default of -1.
    if (found != options.instructionsPerSample.end())
        figures.instructionsPerSample = found->second;
    return figures;
}
} // namespace osvbench
