// Instructions per frame of the spectrum view under callgrind: update and paint counted apart, each
// configuration dumped as its own labelled profile part.
#include "SpectrumBench.h"
#include "common/Callgrind.h"

#include <cstdio>
#include <map>

namespace osvbench
{
namespace
{
constexpr const char* kPartNames[] { "update", "paint" };
} // namespace

int runInstructions (int frames)
{
    if (! underCallgrind (Collecting::toggledOnly))
        return 1;
    for (const float zoom : kZooms)
        for (int part = 0; part < 2; ++part)
        {
            Rig rig (zoom);
            beginCount();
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
            endCount (partLabel (kLabelPrefix, kPartNames[part], zoom, frames));
        }
    return 0;
}

int printInstructionTable (const std::vector<std::string>& files)
{
    std::map<std::string, std::map<std::string, double>> perFrame;  // zoom -> part -> instructions per frame
    const auto keep = [&] (const std::string& part, const std::string& zoom, double instructions) {
        perFrame[zoom][part] = instructions;
        return true;
    };
    if (! readCallgrindParts<std::string, std::string> (files, kLabelPrefix, keep))
        return 1;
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
