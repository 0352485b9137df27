// osv_bench_editor: the whole editor window, a full repaint at zoom 1 and 1.6 and one timer tick.
//   osv_bench_editor [--frames N]                 timing table
//   osv_bench_editor --instructions [--frames N]  the counted stretches (under callgrind, see bench/run.sh)
//   osv_bench_editor --instruction-table F…       instructions per repaint and per tick from those files
//   osv_bench_editor --png DIR                    writes the repaint it measures at each zoom, to look at
//   osv_bench_editor --idle [SECONDS]             on an X display: the process's CPU with and without the
//                                                 editor open, nothing changing and noise playing (5 s
//                                                 windows, the least of five rounds)
#include "EditorBench.h"
#include "common/BenchMain.h"

#include <cstdlib>

int main (int argc, char** argv)
{
    using namespace osvbench;
    // Counting is exact, so a few frames do; timing takes a few seconds of repaints per zoom.
    static constexpr int kTimedFrames = 300, kCountedFrames = 5;
    static constexpr double kIdleSeconds = 5.0;
    const auto idle = [] (const char* seconds) { return runIdle (seconds != nullptr ? std::atof (seconds) : kIdleSeconds); };
    return runBenchMain<int> (argc, argv,
                              { "[--instructions] [--frames N] | --instruction-table FILE... | --png DIR", "--frames",
                                kTimedFrames, kCountedFrames, runTiming, runInstructions, printInstructionTable },
                              { { "--png", true, writeFrames }, { "--idle", false, idle } });
}
