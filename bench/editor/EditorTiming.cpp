// Wall-clock time of the editor's full repaints, per zoom, and of its timer ticks.
#include "EditorBench.h"
#include "common/TimeSummary.h"
#include "common/OpenRig.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>

namespace osvbench
{
namespace
{
template <typename Work>
double timeMs (Work&& work)
{
    // A steady clock keeps system time adjustments out of the difference.
    const auto begin = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - begin).count();
}

// `f` in milliseconds.
void printRow (const char* what, const char* size, const TimeSummary& f, double targetMs)
{
    // The last column divides the median, not the mean, by the target: a median of 6 ms against 8
    // ms prints 0.75.
    std::printf ("%-22s %11s | %8.3f %8.3f %8.3f %8.3f | %7.1f %8.2f\n", what, size, f.mean, f.median, f.p99,
                 f.best, targetMs, f.median / targetMs);
    // Shows each finished row before the next measurement starts, even when stdout is a pipe or a
    // file.
    std::fflush (stdout);
}
} // namespace

// Measures four things in turn on one rig: full repaints per zoom, the spectrum's area, timer
// ticks, and the parts of a full repaint. The processor and editor carry their state from one
// section into the next, but each section sets the zoom it needs or keeps the one just set.
// `frames` must be positive, because summarise needs at least one time.
int runTiming (int frames)
{
    Rig rig;
    if (! openOrSay (rig, kSetUpFailure))
        return 1;
    std::printf ("Editor window, %d bands, 40 slots of OsvGain, stereo %.0f Hz, blocks of %d; JUCE software renderer into an image\n",
                 kBands, kSampleRate, kBlock);
    std::printf ("Repaint: paintEntireComponent of the whole editor, every child; tick: one timerCallback, the\n"
                 "spectrum's update included. Each preceded, untimed, by 33 ms of noise through processBlock.\n");
    std::printf ("%d repaints per zoom, %d ticks; / target = median / target (below 1 meets it; the 8 ms target is for zoom 1.6)\n"
                "Spectrum frame: what the spectrum asks to repaint on a playing tick, cleared and painted through the editor as\n"
                "the window does (pixels: the last one's area; the whole strip is 1328 x 176)\n",
                 frames, 2 * frames);
    std::printf ("(means and p99 include preemption by other processes; on a loaded machine read the median and best)\n\n");
    std::printf ("%-22s %11s | %8s %8s %8s %8s | %7s %8s\n", "", "pixels", "mean ms", "med ms", "p99 ms", "best ms",
                 "target", "/ target");
    std::printf ("-----------------------------------+-------------------------------------+-----------------\n");

    // Overwritten on each pass, so after the loop it holds the median of the last zoom in kZooms.
    // The table of parts divides by it and therefore has to run at that same zoom.
    double fullMedianMs = 0.0;
    for (const float zoom : kZooms)
    {
        rig.setZoom (zoom);
        std::vector<double> ms ((size_t) frames);
        for (auto& t : ms)
        {
            // The noise reaches the spectrum feed first and the tick then takes it up, so the
            // timed repaint draws a changed spectrum. Both stay outside the timed call.
            rig.play();
            rig.tick();
            t = timeMs ([&] { rig.repaint(); });
        }
        char what[32], size[32];
        std::snprintf (what, sizeof what, "full repaint, zoom %.1f", zoom);
        std::snprintf (size, sizeof size, "%d x %d", rig.image.getWidth(), rig.image.getHeight());
        const auto f = summarise (ms);
        printRow (what, size, f, kRepaintTargetMs);
        fullMedianMs = f.median;
    }

    // The tick does not depend on the zoom: the layout is in base pixels.
    rig.setZoom (1.0f);
    {
        std::vector<double> ms ((size_t) frames);
        for (auto& t : ms)
        {
            rig.play();
            rig.tick();
            // The tick just before decides which area this call clears and paints, so it has to
            // run anew for each sample.
            t = timeMs ([&] { rig.repaintSpectrumArea(); });
        }
        // Adds up the rectangles of the final tick only; the area can differ between ticks, so
        // this figure describes the last sample and not the average.
        long pixels = 0;
        for (const auto& r : rig.editor->spectrum().lastTickRepaint())
            pixels += (long) r.getWidth() * r.getHeight();
        char size[32];
        std::snprintf (size, sizeof size, "%ld px", pixels);
        printRow ("spectrum frame, zoom 1", size, summarise (ms), kSpectrumFrameTargetMs);
    }
    // Slow ticks go into both lists: the first row covers every kind of tick, the second only
    // those that do the extra work.
    std::vector<double> every, slow;
    for (int i = 0; i < 2 * frames; ++i)
    {
        rig.play();
        // Has to be read before the tick runs, since it classifies the tick about to be timed.
        const bool isSlow = rig.editor->tickCounter() % OskaveraEditor::kSlowTickEvery == 0;
        const double t = timeMs ([&] { rig.tick(); });
        every.push_back (t);
        if (isSlow)
            slow.push_back (t);
    }
    printRow ("tick, all", "", summarise (every), kTickTargetMs);
    printRow ("tick, every sixth", "", summarise (slow), kTickTargetMs);

    // Where the last zoom's repaint goes: each part painted alone at the same scale.
    rig.setZoom (kZooms[std::size (kZooms) - 1]);
    auto& editor = *rig.editor;
    struct Part
    {
        const char* name;
        std::function<void()> paint;
    };
    // Paints one child where the full repaint would put it. The body's transform comes before the
    // origin, so the child's position is scaled too: at a scale of 1.6, a child at x = 100 starts
    // at pixel 160. The saved state undoes both on return; without it the offsets would pile up
    // from child to child.
    const auto paintChild = [&] (juce::Component& child) {
        juce::Graphics::ScopedSaveState saved (*rig.g);
        rig.g->addTransform (editor.body().getTransform());
        rig.g->setOrigin (child.getPosition());
        child.paintEntireComponent (*rig.g, true);
    };
    const Part parts[] {
        { "Body: bars and texts", [&] {
              juce::Graphics::ScopedSaveState saved (*rig.g);
              rig.g->addTransform (editor.body().getTransform());
              editor.paintBody (*rig.g);
          } },
        { "spectrum", [&] { paintChild (editor.spectrum()); } },
        { "5 band columns", [&] {
              for (int b = 0; b < kBands; ++b)
                  paintChild (editor.column (b));
          } },
        { "header controls", [&] {
              // The casts give the differently typed controls one pointer type, which the braced
              // list needs for the loop to deduce its element type.
              for (juce::Component* c : { (juce::Component*) &editor.bandsBox(), (juce::Component*) &editor.modeBox(),
                                          (juce::Component*) &editor.latencyLabel(), (juce::Component*) &editor.outputKnob(),
                                          (juce::Component*) &editor.globalBypass(), (juce::Component*) &editor.globalDelta(),
                                          (juce::Component*) &editor.languageButton(), (juce::Component*) &editor.tipsButton() })
                  paintChild (*c);
          } },
    };
    std::printf ("\nThe zoom %.1f repaint by part, each painted alone at the same scale (median ms, share of the full repaint's median)\n\n",
                 kZooms[std::size (kZooms) - 1]);
    for (const auto& part : parts)
    {
        // Each part gets its own series with the same noise and tick beforehand as the full
        // repaint, so that the medians can be compared.
        std::vector<double> ms ((size_t) frames);
        for (auto& t : ms)
        {
            rig.play();
            rig.tick();
            t = timeMs (part.paint);
        }
        const auto f = summarise (ms);
        // A part with a median of 2 ms in a full repaint of 8 ms prints 25.0 %. The shares come
        // from separate series of medians, so they need not add up to 100 %.
        std::printf ("%-22s | %8.3f  %5.1f %%\n", part.name, f.median, 100.0 * f.median / fullMedianMs);
    }
    return 0;
}
} // namespace osvbench
