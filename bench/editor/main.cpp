// osv_bench_editor: the whole editor window, a full repaint at zoom 1 and 1.6 and one timer tick.
//   osv_bench_editor [--frames N]   timing table
//   osv_bench_editor --png DIR      writes the repaint it measures at each zoom, to look at
#include "EditorBench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main (int argc, char** argv)
{
    int frames = -1;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--png") == 0 && i + 1 < argc)
            return osvbench::writeFrames (argv[i + 1]);
        if (std::strcmp (argv[i], "--frames") == 0 && i + 1 < argc)
            frames = std::atoi (argv[++i]);
        else
        {
            std::fprintf (stderr, "usage: %s [--frames N] | --png DIR\n", argv[0]);
            return 2;
        }
    }
    // About five seconds of repaints per zoom on this kind of machine.
    static constexpr int kTimedFrames = 300;
    return osvbench::runTiming (frames > 0 ? frames : kTimedFrames);
}
