// osv_bench_spectrum: the spectrum view's frame, update plus paint, at zoom 1 and 1.6.
//   osv_bench_spectrum [--frames N]                 timing table
//   osv_bench_spectrum --instructions [--frames N]  the counted stretches (under callgrind, see bench/run.sh)
//   osv_bench_spectrum --instruction-table F…       instructions-per-frame table from those files
//   osv_bench_spectrum --png DIR                    writes the frame it measures at each zoom, to look at
#include "SpectrumBench.h"
#include "common/BenchMain.h"

int main (int argc, char** argv)
{
    using namespace osvbench;
    // Fonts and images need JUCE's GUI side started; no display is needed to paint into an image.
    // Reading the table needs none of it.
    const auto withJuce = [] (auto run) {
        return [run] (auto argument) {
            juce::ScopedJuceInitialiser_GUI juce;
            return run (argument);
        };
    };
    // Counting is exact, so a few frames do; timing takes about ten seconds of frames per row.
    static constexpr int kTimedFrames = 300, kCountedFrames = 10;
    return runBenchMain<int> (argc, argv,
                              { "[--instructions] [--frames N] | --instruction-table FILE...", "--frames", kTimedFrames,
                                kCountedFrames, withJuce (runTiming), withJuce (runInstructions), printInstructionTable },
                              { { "--png", true, withJuce (writeFrames) } });
}
