// osv_bench_zero: our zero-latency 5-band split against LSP's crossover.
//   osv_bench_zero [--passes N]            wall-clock timing table
//   osv_bench_zero --instructions          the counted passes (run under callgrind, see bench/run.sh)
//   osv_bench_zero --instruction-table F…  instructions-per-sample table from those callgrind files
#include "SplitBench.h"
#include "common/Noise.h"

#include <xmmintrin.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace osvbench
{
StereoSignal noiseSignal (int length)
{
    static constexpr unsigned kSeed = 12345u;
    static constexpr float kAmplitude = 0.5f;  // uniform ±0.5: about −9 dBFS RMS
    StereoSignal s;
    fillNoise ({ &s.left, &s.right }, length, kSeed, kAmplitude);
    return s;
}
} // namespace osvbench

int main (int argc, char** argv)
{
    // Denormals flushed for both contenders alike, as the processor does around every block.
    static constexpr unsigned kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
    _mm_setcsr (_mm_getcsr() | kFlushToZero | kDenormalsAreZero);

    int passes = 30;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--instructions") == 0)
            return osvbench::runInstructions();
        if (std::strcmp (argv[i], "--instruction-table") == 0)
            return osvbench::printInstructionTable (std::vector<std::string> (argv + i + 1, argv + argc));
        if (std::strcmp (argv[i], "--passes") == 0 && i + 1 < argc)
            passes = std::max (1, std::atoi (argv[++i]));
        else
        {
            std::fprintf (stderr, "usage: %s [--passes N | --instructions | --instruction-table FILE...]\n", argv[0]);
            return 2;
        }
    }
    return osvbench::runTiming (passes);
}
