// osv_bench_editor: the whole editor window, a full repaint at zoom 1 and 1.6 and one timer tick.
//   osv_bench_editor [--frames N]                 timing table
//   osv_bench_editor --instructions [--frames N]  the counted stretches (under callgrind, see bench/run.sh)
//   osv_bench_editor --instruction-table F…       instructions per repaint and per tick from those files
//   osv_bench_editor --png DIR                    writes the repaint it measures at each zoom, to look at
//   osv_bench_editor --idle [SECONDS]             on an X display: the process's CPU with and without the
//                                                 editor open, nothing changing and noise playing (5 s
//                                                 windows, the least of five rounds)
#include "EditorBench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main (int argc, char** argv)
{
    bool instructions = false;
    int frames = -1;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--instruction-table") == 0)
            return osvbench::printInstructionTable (std::vector<std::string> (argv + i + 1, argv + argc));
        if (std::strcmp (argv[i], "--png") == 0 && i + 1 < argc)
            return osvbench::writeFrames (argv[i + 1]);
        if (std::strcmp (argv[i], "--idle") == 0)
            return osvbench::runIdle (i + 1 < argc ? std::atof (argv[i + 1]) : 5.0);
        if (std::strcmp (argv[i], "--instructions") == 0)
            instructions = true;
        else if (std::strcmp (argv[i], "--frames") == 0 && i + 1 < argc)
            frames = std::atoi (argv[++i]);
        else
        {
            std::fprintf (stderr, "usage: %s [--instructions] [--frames N] | --instruction-table FILE... | --png DIR\n", argv[0]);
            return 2;
        }
    }
    // Counting is exact, so a few frames do; timing takes a few seconds of repaints per zoom.
    static constexpr int kTimedFrames = 300, kCountedFrames = 5;
    if (instructions)
        return osvbench::runInstructions (frames > 0 ? frames : kCountedFrames);
    return osvbench::runTiming (frames > 0 ? frames : kTimedFrames);
}
