// osv_bench_processor: the whole OSKAVERA processor, in process.
//   osv_bench_processor [--seconds S]                 timing table (S seconds of audio per row)
//   osv_bench_processor --instructions [--seconds S]  the counted stretches (under callgrind, see bench/run.sh)
//   osv_bench_processor --instruction-table F…        instructions-per-sample table from those files
#include "ProcessorBench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main (int argc, char** argv)
{
    bool instructions = false;
    double seconds = -1.0;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--instruction-table") == 0)
            return osvbench::printInstructionTable (std::vector<std::string> (argv + i + 1, argv + argc));
        if (std::strcmp (argv[i], "--instructions") == 0)
            instructions = true;
        else if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof (argv[++i]);
        else
        {
            std::fprintf (stderr, "usage: %s [--instructions] [--seconds S] | --instruction-table FILE...\n", argv[0]);
            return 2;
        }
    }
    // Counting is exact, so a short stretch does; timing needs long enough for its worst block to mean something.
    static constexpr double kTimedSeconds = 10.0, kCountedSeconds = 0.25;
    if (instructions)
        return osvbench::runInstructions (seconds > 0.0 ? seconds : kCountedSeconds);
    return osvbench::runTiming (seconds > 0.0 ? seconds : kTimedSeconds);
}
