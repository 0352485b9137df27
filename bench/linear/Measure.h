#pragma once
// Block-by-block measurement shared by the linear-phase benchmarks: wall time per sample, the worst
// block, and (run under callgrind) instructions per sample. Single-threaded, benchmark only.
//
// The worst block is taken per position inside the partition period: for every position the
// fastest of all periods and repeats counts (so that preemption by other processes on a shared
// machine does not count), then the slowest position is the worst block.

#include <functional>
#include <map>
#include <string>

namespace osvbench
{
struct Options
{
    bool callgrind = false;        // count instructions (run under valgrind --tool=callgrind)
    double seconds = 4.0;          // audio per timed run
    int repeats = 3;               // timed runs; the fastest counts
    std::map<std::string, double> instructionsPerSample;  // from an earlier callgrind run, by case name
};

struct Figures
{
    double nsPerSample = 0.0;
    double worstBlockUs = 0.0;
    double instructionsPerSample = -1.0;  // -1: not measured
};

// Periods counted under callgrind; the cost is periodic, so a few periods give the exact figure.
constexpr int kCallgrindPeriods = 8;

// process (n) runs one host block of n samples. `name` identifies the case in callgrind dumps.
Figures measure (const Options& options, const std::string& name, double sampleRate, int blockSize, int period,
                 const std::function<void (int)>& process);

void benchConvolver (const Options& options);
void benchSplitter (const Options& options);
} // namespace osvbench
