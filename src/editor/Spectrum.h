#pragma once
// The output spectrum under the editor's header: a 4096-point FFT of the last samples that the audio
// thread left in the processor's spectrum feed, smoothed, tilted by +3 dB per octave about 1 kHz and
// drawn on a log-frequency axis, shaded band by band in the band colours, with one draggable handle
// per crossover. Message thread only: `update` runs from the editor's 33 ms timer and is the feed's
// only reader; crossovers are written through the host-notifying setter. It reaches the processor and
// its parameters through the editor's EditorBinding. Owns every buffer of the analysis, allocated
// once here, and the fonts and laid-out labels, which `update`, `resized` and a drag rebuild only when
// what they show changes; `update` and `paint` allocate nothing but the drawing paths. Opaque: it
// paints every pixel of its bounds, its rounded corners in the editor's background colour, so that
// its 30 frames a second repaint nothing under it.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "dsp/Fft.h"
#include "editor/EditorBinding.h"

#include <array>
#include <memory>
#include <vector>

namespace osv
{
class Spectrum : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    static constexpr int kFftSize = 4096;
    static constexpr int kBins = kFftSize / 2 + 1;  // 0 .. 2048; bin 0 is never shown
    static constexpr int kLabelStrip = 16;          // frequency labels under the plot
    static constexpr float kFloorDb = -90.0f;       // bottom of the plot
    static constexpr float kStartDb = -120.0f;      // where every bin starts, below the plot
    static constexpr float kSinkPerTickDb = 1.5f;   // fall per silent tick: 45 dB per second at 33 ms
    static constexpr float kHandleReach = 8.0f;     // pixels either side of a handle that grab it
    static constexpr int kFeedChunk = 1024;         // most samples read from the feed in one go

    explicit Spectrum (std::shared_ptr<const EditorBinding> binding);
    // A view on its own, with a binding of its own.
    explicit Spectrum (OskaveraAudioProcessor& processorToShow);
    ~Spectrum() override;

    // Drains the feed and, when it held anything, runs one FFT and moves the smoothed spectrum towards
    // it; with nothing new, lowers every bin by 1.5 dB. Then repaints what changed (repaintIfShowing).
    void update();

    // The handle within 8 pixels of x that is nearest (the higher one on a tie), or -1.
    int cutNear (float x) const;

    // Axis mapping of the current width and height.
    float xOf (double hz) const noexcept;
    double hzAt (float x) const noexcept;
    float yOf (float db) const noexcept;
    int plotHeight() const noexcept { return getHeight() - kLabelStrip; }

    // The smoothed display level of one bin, in dB (for tests and the benchmark).
    float binLevel (int bin) const noexcept { return smoothed[(size_t) juce::jlimit (0, kBins - 1, bin)]; }
    // What the last tick repainted, in view pixels: the whole view when the layout changed; while a
    // curve shows, per band the stretch of the plot between the last curve and this one; nothing once
    // it has gone (for tests and the benchmark).
    const juce::RectangleList<int>& lastTickRepaint() const noexcept { return lastCurveRepaint; }
    // The crossover being dragged, -1 when none.
    int draggedCut() const noexcept { return dragged; }
    // Where handle j, its label and the band edges beside it are laid out, in Hz (for tests).
    float shownCut (int j) const noexcept { return shownCuts[juce::jlimit (0, kMostCuts - 1, j)]; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    static constexpr int kGridLines = 8, kMostBands = 5, kMostCuts = kMostBands - 1;
    double sampleRate() const noexcept;
    // Which bins make each curve point at this width and rate; the level of point k from them.
    void mapCurvePoints (int points, double rate);
    float curveLevel (int point) const noexcept;
    // Ends the host gestures this drag has begun (mouse-up, or the editor going away mid-drag).
    void endGestures();
    // Takes the crossovers, band count, language and size of the moment and lays out again whatever
    // text and shapes they change (nothing when none did); true when anything changed.
    bool followState();
    // The curve's y at each point (curveY) for the width, rate and levels of the moment; nothing when
    // none of them has changed since it last ran (update runs it, and paint then finds it done).
    void computeCurve();
    // The x of each band's edges, 0 and the width at the ends, from the laid-out crossovers.
    void bandEdges (int bands, float (&edges)[kMostBands + 1]) const noexcept;
    // Repaints while any of the curve shows (per band, what lies between the last curve and this
    // one), once more after it has gone, and the whole view on a changed layout.
    void repaintIfShowing (bool layoutChanged);

    const std::shared_ptr<const EditorBinding> binding;  // shared with the editor and its other parts
    OskaveraAudioProcessor& processor;                    // in the binding; outlives the view
    const std::array<juce::RangedAudioParameter*, 4>& cuts;  // "cut1" .. "cut4", in the binding
    const int fftSize = kFftSize;
    Fft fft;  // the processor's own transform, its tables made once here
    std::vector<float> ring;                        // the last 4096 samples of the feed
    std::vector<float> smoothed;                    // display level per bin, dB
    std::vector<double> windowed;                   // the ring, oldest first, through the window
    std::vector<double> spectrumRe, spectrumIm;     // its transform
    int ringWrite = 0;
    int dragged = -1;
    // Per crossover: a host gesture begun by this drag, which began it the first time that crossover
    // really moved; the others stay untouched, so the host's automation of them is left alone.
    bool gestureOpen[4] {};

    std::vector<float> window;                     // periodic Hann
    std::vector<float> tilt;                       // +3 dB per octave about 1 kHz, per bin at tiltRate
    double tiltRate = 0.0;
    std::vector<float> curveY;  // the curve's y per point, sized for the width by resized()
    // Per curve point: two bins to blend (last < 0, at `fraction` from first to first + 1), or the
    // range first..last to average. Made for mappedWidth and mappedRate.
    struct PointBins
    {
        int first = 1, last = -1;
        float fraction = 0.0f;
    };
    std::vector<PointBins> curveBins;
    int mappedWidth = -1;
    double mappedRate = 0.0;
    bool curveStale = true;  // the levels have moved since curveY was made
    // One band's columns of device pixels on a frame: left and right edge, the top of the fill and
    // the line's span.
    struct Column
    {
        float x0, x1, fillTop, lineTop, lineEnd;
    };
    std::vector<Column> columns;  // grown by paint for the widest band at the largest scale it has met

    // Made once; they do not follow the palette.
    const juce::Font gridFont, roleFont, handleFont;
    // What the laid-out text and shapes below show: paint draws the handles and band edges from these
    // too, so that bars, boxes and labels always agree. Written by followState().
    float shownCuts[kMostCuts] {};
    int shownBands = 0, shownWidth = -1, shownHeight = -1;
    bool shownEnglish = false;
    // Whether the frame last painted showed any of the curve above the floor: once it has sunk below it
    // and nothing else changes, the view stops repainting.
    bool curveShown = false;
    // How high and low a band's curve reached on the last tick (y in view pixels; the bottom of the
    // plot where it lay on the floor).
    struct Reach
    {
        float high = 0.0f, low = 0.0f;
    };
    Reach shownReach[kMostBands];
    juce::RectangleList<int> lastCurveRepaint;
    // Text with its glyphs placed, in view coordinates; paint only draws it in the colours of the moment.
    juce::GlyphArrangement gridText[kGridLines], roleText[kMostBands], handleText[kMostCuts];
    // Where each label and handle box may draw (its layout box, with room for glyphs and outline):
    // paint leaves out those the frame's clip does not reach.
    juce::Rectangle<int> gridArea[kGridLines], roleArea[kMostBands], handleArea[kMostCuts];
    // The four corners outside the view's rounded background, painted in the Body's background
    // colour; each handle's label box and its outline (stroked at paint time, at the context's pixel
    // scale, into storage kept from frame to frame).
    juce::Path corners, handleBox[kMostCuts], handleOutline[kMostCuts];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Spectrum)
};
} // namespace osv
