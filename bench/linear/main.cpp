// Linear-phase crossover benchmarks: the partitioned convolver and the linear-phase split against
// FFTW3 and JUCE anchors. Prints figures and ratios; run.sh adds callgrind's instruction counts.
//
//   osv_bench_linear [--seconds S] [--repeats R] [--wisdom FILE] [--plan-only]
//                    [--callgrind] [--instructions FILE]

#include "Measure.h"

#include <fftw3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

int main (int argc, char** argv)
{
    osvbench::Options options;
    std::string wisdom, instructions;
    bool planOnly = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--callgrind")
            options.callgrind = true;
        else if (arg == "--plan-only")
            planOnly = true;
        else if (arg == "--seconds" && hasValue)
            options.seconds = std::atof (argv[++i]);
        else if (arg == "--repeats" && hasValue)
            options.repeats = std::atoi (argv[++i]);
        else if (arg == "--wisdom" && hasValue)
            wisdom = argv[++i];
        else if (arg == "--instructions" && hasValue)
            instructions = argv[++i];
        else
        {
            std::fprintf (stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }

    // FFTW plans measured natively once and reused, so the callgrind run counts the same plans.
    if (! wisdom.empty())
        fftw_import_wisdom_from_filename (wisdom.c_str());
    if (planOnly)
    {
        double* buffer = fftw_alloc_real (2048);
        fftw_complex* spectrum = fftw_alloc_complex (1025);
        fftw_destroy_plan (fftw_plan_dft_r2c_1d (2048, buffer, spectrum, FFTW_MEASURE));
        fftw_destroy_plan (fftw_plan_dft_c2r_1d (2048, spectrum, buffer, FFTW_MEASURE));
        fftw_free (buffer);
        fftw_free (spectrum);
        if (! wisdom.empty())
            fftw_export_wisdom_to_filename (wisdom.c_str());
        return 0;
    }

    if (! instructions.empty())
    {
        std::ifstream in (instructions);
        std::string name;
        double perSample;
        while (in >> name >> perSample)
            options.instructionsPerSample[name] = perSample;
    }

    if (! options.callgrind)
        std::printf ("ns/sample: thread CPU time of the fastest of %d runs of %.1f s of audio. Worst block: the\n"
                     "slowest position in the partition period, each position at its fastest (wall time).\n"
                     "instr/smp: instructions per sample under callgrind. Ratios are to the FFTW3 anchor.\n",
                     options.repeats, options.seconds);
    osvbench::benchConvolver (options);
    osvbench::benchSplitter (options);
    return 0;
}
