// osv_bench_processor: the whole OSKAVERA processor, in process.
//   osv_bench_processor [--seconds S]                 timing table (S seconds of audio per row)
//   osv_bench_processor --instructions [--seconds S]  the counted stretches (under callgrind, see bench/run.sh)
//   osv_bench_processor --instruction-table F…        instructions-per-sample table from those files
#include "ProcessorBench.h"
#include "common/BenchMain.h"

int main (int argc, char** argv)
{
    using namespace osvbench;
    // Counting is exact, so a short stretch does; timing needs long enough for its worst block to mean something.
    static constexpr double kTimedSeconds = 10.0, kCountedSeconds = 0.25;
    return runBenchMain<double> (argc, argv,
                                 { "[--instructions] [--seconds S] | --instruction-table FILE...", "--seconds",
                                   kTimedSeconds, kCountedSeconds, runTiming, runInstructions, printInstructionTable });
}
