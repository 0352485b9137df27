// Instructions per frame of the spectrum view under callgrind: update and paint counted apart, each
// configuration dumped as its own labelled profile part.
#include "CallgrindPart.h"
#include "SpectrumBench.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <map>
#include <sstream>

namespace osvbench
{
namespace
{
constexpr const char* kLabelPrefix = "spectrum ";
constexpr const char* kPartNames[] { "update", "paint" };
} // namespace

int runInstructions (int frames)
{
    if (RUNNING_ON_VALGRIND == 0)
    {
        std::fprintf (stderr, "--instructions counts only under valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no\n");
        return 1;
    }
    for (const float zoom : kZooms)
        for (int part = 0; part < 2; ++part)
        {
            Rig rig (zoom);
            CALLGRIND_START_INSTRUMENTATION;
            CALLGRIND_ZERO_STATS;
            for (int i = 0; i < frames; ++i)
            {
                // Both run on every frame, so that paint always draws a fresh curve; only one is
                // collected (callgrind runs with --collect-atstart=no, so the first toggle turns it on).
                rig.fill();
                if (part == 1)
                    rig.update();
                CALLGRIND_TOGGLE_COLLECT;
                if (part == 0)
                    rig.update();
                else
                    rig.paint();
                CALLGRIND_TOGGLE_COLLECT;
            }
            char zoomText[16];
            std::snprintf (zoomText, sizeof zoomText, "%.1f", zoom);
            const std::string label = std::string (kLabelPrefix) + kPartNames[part] + " " + zoomText + " "
                                      + std::to_string (frames);
            CALLGRIND_DUMP_STATS_AT (label.c_str());
            CALLGRIND_STOP_INSTRUMENTATION;
        }
    return 0;
}

int printInstructionTable (const std::vector<std::string>& files)
{
    std::map<std::string, std::map<std::string, double>> perFrame;  // zoom -> part -> instructions per frame
    for (const auto& file : files)
    {
        std::string label;
        double total = 0.0;
        if (! readCallgrindPart (file, kLabelPrefix, label, total))
            continue;
        std::istringstream fields (label);
        std::string part, zoom;
        int frames = 0;
        if (! (fields >> part >> zoom >> frames) || frames <= 0)
            continue;
        perFrame[zoom][part] = total / frames;
    }
    if (perFrame.empty())
    {
        std::fprintf (stderr, "no callgrind parts labelled \"%s...\" among the %zu files given\n", kLabelPrefix, files.size());
        return 1;
    }
    std::printf ("Spectrum view, %d bands, %d x %d at zoom 1, JUCE software renderer: instructions per frame under callgrind\n\n",
                 kBands, kWidth, kHeight);
    std::printf ("%5s | %14s %14s %14s\n", "zoom", "update", "paint", "frame");
    std::printf ("------+-------------------------------------------\n");
    for (auto& [zoom, parts] : perFrame)
        std::printf ("%5s | %14.0f %14.0f %14.0f\n", zoom.c_str(), parts["update"], parts["paint"],
                     parts["update"] + parts["paint"]);
    return 0;
}
} // namespace osvbench
