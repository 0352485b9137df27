// Wall-clock time of the spectrum view's frames: update, paint and both, per zoom.
#include "SpectrumBench.h"
#include "common/TimeSummary.h"

#include <chrono>
#include <cstdio>

namespace osvbench
{
// Measures each zoom with a Rig of its own, so a row starts from a new view and image rather than
// from the state the previous zoom left behind.
int runTiming (int frames)
{
    std::printf ("Spectrum view, %d bands, %d x %d at zoom 1, JUCE software renderer into an image; %d frames per row\n",
                 kBands, kWidth, kHeight, frames);
    std::printf ("A frame is one update (drain 1600 samples of noise, FFT 4096, smoothing) plus one paint.\n");
    std::printf ("Budget: 2000 us per frame at zoom 1.6 (the editor's timer ticks every 33 ms); %% budget is of the median.\n");
    std::printf ("(means and p99 include preemption by other processes; on a loaded machine the best frame is\n"
                 " the closest to the unloaded cost, and the instruction counts are the stable figure)\n\n");
    std::printf ("%5s %11s | %10s %10s %10s | %10s %10s %10s | %10s %10s\n", "zoom", "pixels", "update us", "paint us",
                 "frame us", "frame med", "frame p99", "frame best", "% budget", "paint/upd");
    std::printf ("------------------+----------------------------------+----------------------------------+----------------------\n");
    for (const float zoom : kZooms)
    {
        Rig rig (zoom);
        // Sized up front, so storing a result allocates nothing between frames.
        std::vector<double> update ((size_t) frames), paint ((size_t) frames), frame ((size_t) frames);
        for (int i = 0; i < frames; ++i)
        {
            // Kept ahead of t0 so that producing the noise is not charged to the update.
            rig.fill();
            const auto t0 = std::chrono::steady_clock::now();
            rig.update();
            // One reading both ends the update and starts the paint, so in each frame the two
            // parts add up to the frame time.
            const auto t1 = std::chrono::steady_clock::now();
            rig.paint();
            const auto t2 = std::chrono::steady_clock::now();
            update[(size_t) i] = std::chrono::duration<double, std::micro> (t1 - t0).count();
            paint[(size_t) i] = std::chrono::duration<double, std::micro> (t2 - t1).count();
            frame[(size_t) i] = std::chrono::duration<double, std::micro> (t2 - t0).count();
        }
        const auto u = summarise (update), p = summarise (paint), f = summarise (frame);  // µs
        // The budget share uses the median frame against 2000 us at both zooms: a median of 500 us
        // prints 25.0. The last column divides mean paint by mean update.
        std::printf ("%5.1f %5d x %3d | %10.1f %10.1f %10.1f | %10.1f %10.1f %10.1f | %10.1f %10.2f\n", zoom,
                     rig.image.getWidth(), rig.image.getHeight(), u.mean, p.mean, f.mean, f.median, f.p99, f.best,
                     100.0 * f.median / 2000.0, p.mean / u.mean);
        // Shows a finished row at once, even when stdout is a pipe or file and would otherwise be
        // buffered.
        std::fflush (stdout);
    }
    return 0;
}
} // namespace osvbench
