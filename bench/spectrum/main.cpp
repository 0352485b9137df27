// osv_bench_spectrum: the spectrum view's frame, update plus paint, at zoom 1 and 1.6.
//   osv_bench_spectrum [--frames N]                 timing table
//   osv_bench_spectrum --instructions [--frames N]  the counted stretches (under callgrind, see bench/run.sh)
//   osv_bench_spectrum --instruction-table F…       instructions-per-frame table from those files
//   osv_bench_spectrum --png DIR                    writes the frame it measures at each zoom, to look at
#include "SpectrumBench.h"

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
        {
            juce::ScopedJuceInitialiser_GUI juce;
            return osvbench::writeFrames (argv[i + 1]);
        }
        if (std::strcmp (argv[i], "--instructions") == 0)
            instructions = true;
        else if (std::strcmp (argv[i], "--frames") == 0 && i + 1 < argc)
            frames = std::atoi (argv[++i]);
        else
        {
            std::fprintf (stderr, "usage: %s [--instructions] [--frames N] | --instruction-table FILE...\n", argv[0]);
            return 2;
        }
    }
    // Fonts and images need JUCE's GUI side started; no display is needed to paint into an image.
    juce::ScopedJuceInitialiser_GUI juce;
    // Counting is exact, so a few frames do; timing takes about ten seconds of frames per row.
    static constexpr int kTimedFrames = 300, kCountedFrames = 10;
    if (instructions)
        return osvbench::runInstructions (frames > 0 ? frames : kCountedFrames);
    return osvbench::runTiming (frames > 0 ? frames : kTimedFrames);
}
