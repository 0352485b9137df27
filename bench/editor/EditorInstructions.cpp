// Instructions per full repaint and per timer tick under callgrind: each configuration counted over
// its own stretch and dumped as its own labelled profile part. Only the repaint or the tick is
// collected, never the audio that precedes it.
#include "EditorBench.h"
#include "common/Callgrind.h"
#include "common/OpenRig.h"

#include <cstdio>
#include <map>

namespace osvbench
{
int runInstructions (int frames)
{
    if (! underCallgrind (Collecting::toggledOnly))
        return 1;
    Rig rig;
    if (! openOrSay (rig, kSetUpFailure))
        return 1;
    // (what, zoom): repaints at each zoom, the spectrum's area as a playing tick repaints it, then
    // ticks at zoom 1 (six of them per frame, so that every kind of tick counts as often as it comes).
    struct Stretch
    {
        const char* what;
        float zoom;
        int count;
    };
    const Stretch stretches[] { { "repaint", kZooms[0], frames },  { "repaint", kZooms[1], frames },
                                { "spectrum", kZooms[0], frames }, { "spectrum", kZooms[1], frames },
                                { "tick", kZooms[0], frames * OskaveraEditor::kSlowTickEvery } };
    for (const auto& stretch : stretches)
    {
        rig.setZoom (stretch.zoom);
        const std::string what = stretch.what;
        const bool repaint = what != "tick";
        beginCount();
        for (int i = 0; i < stretch.count; ++i)
        {
            rig.play();
            if (repaint)
                rig.tick();
            // callgrind runs with --collect-atstart=no, so the first toggle turns collecting on.
            CALLGRIND_TOGGLE_COLLECT;
            if (what == "repaint")
                rig.repaint();
            else if (what == "spectrum")
                rig.repaintSpectrumArea();
            else
                rig.tick();
            CALLGRIND_TOGGLE_COLLECT;
        }
        endCount (partLabel (kLabelPrefix, stretch.what, stretch.zoom, stretch.count));
    }
    return 0;
}

int printInstructionTable (const std::vector<std::string>& files)
{
    std::map<std::pair<std::string, std::string>, double> perCall;  // (what, zoom) -> instructions per repaint or tick
    const auto keep = [&] (const std::string& what, const std::string& zoom, double instructions) {
        perCall[{ what, zoom }] = instructions;
        return true;
    };
    if (! readCallgrindParts<std::string, std::string> (files, kLabelPrefix, keep))
        return 1;
    std::printf ("Editor window, %d bands, 40 slots of OsvGain, JUCE software renderer: instructions under callgrind\n\n", kBands);
    std::printf ("%-26s | %14s\n", "", "instructions");
    std::printf ("---------------------------+---------------\n");
    for (const auto& [key, instructions] : perCall)
    {
        const auto& [what, zoom] = key;
        const auto name = what == "tick"       ? std::string ("tick (mean of every kind)")
                        : what == "spectrum" ? "spectrum frame, zoom " + zoom
                                             : "full repaint, zoom " + zoom;
        std::printf ("%-26s | %14.0f\n", name.c_str(), instructions);
    }
    auto at = [&] (const char* what, const char* zoom) {
        const auto found = perCall.find ({ what, zoom });
        return found != perCall.end() ? found->second : 0.0;
    };
    if (at ("repaint", "1.0") > 0.0 && at ("repaint", "1.6") > 0.0)
        std::printf ("\nrepaint at zoom 1.6 / zoom 1.0: %.2f (pixels: %.2f)\n", at ("repaint", "1.6") / at ("repaint", "1.0"),
                     (2163.0 * 1008.0) / (1352.0 * 630.0));
    return 0;
}
} // namespace osvbench
