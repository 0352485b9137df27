#include "editor/Spectrum.h"

#include "appearance/Palette.h"
#include "appearance/Prefs.h"
#include "dsp/Cuts.h"
#include "editor/BandRoles.h"
#include "editor/Format.h"
#include "engine/PluginProcessor.h"

#include <cmath>
#include <utility>

namespace osv
{
namespace
{
constexpr double kLowHz = 20.0, kHighHz = 20000.0;
const double kDecades = std::log (kHighHz / kLowHz);  // ln 1000: the axis spans three decades
constexpr double kPi = 3.14159265358979323846;
constexpr double kDefaultRate = 48000.0;  // until the host has prepared the processor
constexpr int kCurveStep = 2;             // pixels between curve points
constexpr int kBandMargin = 8;            // pixels of curve beyond a band's clip: more than a 1.5 px stroke's mitres reach (4.5)
constexpr float kGainScale = 4.0f / (float) Spectrum::kFftSize;  // full-scale sine through Hann reads 0 dB

struct GridLine
{
    double hz;
    const char* label;
};
constexpr GridLine kFrequencyGrid[] { { 50, "50" },    { 100, "100" }, { 200, "200" }, { 500, "500" },
                                      { 1000, "1k" }, { 2000, "2k" },  { 5000, "5k" }, { 10000, "10k" } };
constexpr float kLevelGrid[] { -20.0f, -40.0f, -60.0f, -80.0f };

// Lays out one line of text in `area` as Graphics::drawText would draw it.
void layOut (juce::GlyphArrangement& text, const juce::Font& font, const juce::String& content,
             juce::Rectangle<float> area, juce::Justification justification, bool ellipsis)
{
    text.clear();
    text.addCurtailedLineOfText (font, content, 0.0f, 0.0f, area.getWidth(), ellipsis);
    text.justifyGlyphs (0, text.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(), justification);
}
} // namespace

Spectrum::Spectrum (OskaveraAudioProcessor& processorToShow)
    : processor (processorToShow),
      bitReversal ((size_t) kFftSize),
      twiddles ((size_t) kFftSize / 2),
      ring ((size_t) kFftSize, 0.0f),
      smoothed ((size_t) kBins, kStartDb),
      work ((size_t) kFftSize),
      window ((size_t) kFftSize),
      tilt ((size_t) kBins, 0.0f),
      gridFont (10.0f, juce::Font::plain),
      roleFont (ui::bold (10.0f)),
      handleFont (11.0f, juce::Font::plain)
{
    static_assert (kMostBands == kMaxBands && kGridLines == (int) (sizeof (kFrequencyGrid) / sizeof (kFrequencyGrid[0])));
    for (int i = 0; i < 4; ++i)
        cuts[i] = processor.parameters.getParameter ("cut" + juce::String (i + 1));
    rawBands = processor.parameters.getRawParameterValue ("bands");
    jassert (rawBands != nullptr && cuts[0] != nullptr && cuts[3] != nullptr);

    for (int j = 0; j < fftSize; ++j)
    {
        int reversed = 0;
        for (int bit = 0; bit < fftOrder; ++bit)
            reversed |= ((j >> bit) & 1) << (fftOrder - 1 - bit);
        bitReversal[(size_t) j] = reversed;
        window[(size_t) j] = (float) (0.5 - 0.5 * std::cos (2.0 * kPi * j / fftSize));
    }
    for (int k = 0; k < fftSize / 2; ++k)
        twiddles[(size_t) k] = std::polar (1.0, -2.0 * kPi * k / fftSize);
    setOpaque (false);
}

Spectrum::~Spectrum()
{
    endGestures();  // the host closed the editor in the middle of a drag
}

void Spectrum::resized()
{
    curveY.resize ((size_t) (juce::jmax (0, getWidth()) / kCurveStep + 1));
    followState();
}

float Spectrum::cutHz (int j) const noexcept
{
    return cuts[j]->convertFrom0to1 (cuts[j]->getValue());
}

bool Spectrum::followState()
{
    const int w = getWidth(), h = getHeight(), p = plotHeight(), bands = bandCount();
    const bool english = prefs().langEn();
    const bool resizedSince = w != shownWidth || h != shownHeight;
    const bool languageChanged = english != shownEnglish;  // role names and the decimal separator
    bool edgesMoved = resizedSince || bands != shownBands;

    if (resizedSince)
    {
        background.clear();
        background.addRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
        for (int i = 0; i < kGridLines; ++i)
        {
            const int x = (int) xOf (kFrequencyGrid[i].hz);
            layOut (gridText[i], gridFont, kFrequencyGrid[i].label,
                    juce::Rectangle<int> (x - 20, p, 40, kLabelStrip).toFloat(), juce::Justification::centred, false);
        }
    }
    for (int j = 0; j < bands - 1; ++j)
    {
        const float hz = cutHz (j);
        const bool moved = j >= shownBands - 1 || hz != shownCuts[j];
        if (! (resizedSince || moved || languageChanged))
            continue;
        edgesMoved = edgesMoved || moved;
        shownCuts[j] = hz;
        const juce::Rectangle<float> box (xOf (hz) - 32.0f, (float) p - 27.0f, 64.0f, 18.0f);
        handleBox[j].clear();
        handleBox[j].addRoundedRectangle (box, 4.0f);
        layOut (handleText[j], handleFont, hzLabel (hz), box, juce::Justification::centred, false);
    }
    if (edgesMoved || languageChanged)
    {
        float edges[kMostBands + 1];
        edges[0] = 0.0f;
        for (int i = 1; i < bands; ++i)
            edges[i] = xOf (shownCuts[i - 1]);
        edges[bands] = (float) w;
        for (int i = 0; i < bands; ++i)
            layOut (roleText[i], roleFont, roleName (bandRole (bands, i)),
                    { edges[i], 6.0f, edges[i + 1] - edges[i], 18.0f }, juce::Justification::centredTop, true);
    }
    const bool changed = edgesMoved || languageChanged;
    shownWidth = w;
    shownHeight = h;
    shownBands = bands;
    shownEnglish = english;
    return changed;
}

int Spectrum::bandCount() const noexcept
{
    return juce::jlimit (kMinBands, kMaxBands, (int) rawBands->load (std::memory_order_relaxed) + 2);
}

double Spectrum::sampleRate() const noexcept
{
    const double rate = processor.getPreparedRate();
    return rate > 0.0 ? rate : kDefaultRate;
}

float Spectrum::xOf (double hz) const noexcept
{
    return (float) (std::log (hz / kLowHz) * getWidth() / kDecades);
}

double Spectrum::hzAt (float x) const noexcept
{
    return kLowHz * std::pow (1000.0, (double) x / juce::jmax (1, getWidth()));
}

float Spectrum::yOf (float db) const noexcept
{
    const float level = juce::jlimit (kFloorDb, 0.0f, db);
    return 4.0f + (-level / -kFloorDb) * (float) (plotHeight() - 4);
}

//==============================================================================
void Spectrum::update()
{
    auto& fifo = processor.feed;
    bool gotAny = false;
    for (int ready = fifo.getNumReady(); ready > 0; ready = fifo.getNumReady())
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (juce::jmin (ready, kFeedChunk), start1, size1, start2, size2);
        for (int part = 0; part < 2; ++part)
        {
            const float* source = processor.feedData.data() + (part == 0 ? start1 : start2);
            for (int i = 0, n = part == 0 ? size1 : size2; i < n; ++i)
            {
                ring[(size_t) ringWrite] = source[i];
                ringWrite = (ringWrite + 1) & (kFftSize - 1);
            }
        }
        fifo.finishedRead (size1 + size2);
        gotAny = gotAny || size1 + size2 > 0;
    }

    if (! gotAny)
    {
        // Kept a little below the floor, so that a signal coming back shows within a tick or two.
        for (auto& s : smoothed)
            s = juce::jmax (s - kSinkPerTickDb, kFloorDb - kSinkPerTickDb);
        repaintIfShowing (followState());
        return;
    }

    // Oldest sample first, windowed.
    for (int i = 0; i < fftSize; ++i)
        work[(size_t) i] = { (double) (ring[(size_t) ((ringWrite + i) & (kFftSize - 1))] * window[(size_t) i]), 0.0 };
    transform();

    const double rate = sampleRate();
    if (rate != tiltRate)
    {
        tiltRate = rate;
        for (int i = 1; i < kBins; ++i)
            tilt[(size_t) i] = (float) (3.0 * std::log2 (i * rate / fftSize / 1000.0));
    }
    for (int i = 1; i < kBins; ++i)
    {
        const auto& bin = work[(size_t) i];
        const float magnitude = (float) std::sqrt (bin.real() * bin.real() + bin.imag() * bin.imag());
        const float target = 20.0f * std::log10 (magnitude * kGainScale + 1.0e-9f) + tilt[(size_t) i];
        float& s = smoothed[(size_t) i];
        s += (s < target ? 0.6f : 0.2f) * (target - s);  // fast rise, slower fall
    }
    repaintIfShowing (followState());
}

void Spectrum::repaintIfShowing (bool layoutChanged)
{
    bool above = false;
    for (int i = 1; i < kBins && ! above; ++i)
        above = smoothed[(size_t) i] > kFloorDb;
    // Silence, once its last frame is painted, costs nothing until something shows again.
    if (above || curveShown || layoutChanged)
        repaint();
    curveShown = above;
}

void Spectrum::transform() noexcept
{
    for (int j = 0; j < fftSize; ++j)
    {
        const int r = bitReversal[(size_t) j];
        if (r > j)
            std::swap (work[(size_t) j], work[(size_t) r]);
    }
    auto* data = reinterpret_cast<double*> (work.data());  // re, im pairs (std::complex layout)
    const auto* turns = reinterpret_cast<const double*> (twiddles.data());
    for (int length = 2; length <= fftSize; length <<= 1)
    {
        const int half = length / 2, stride = fftSize / length;
        for (int start = 0; start < fftSize; start += length)
            for (int k = 0; k < half; ++k)
            {
                // Written out: std::complex's operator* checks for infinities on every product.
                const double wr = turns[2 * k * stride], wi = turns[2 * k * stride + 1];
                double* a = data + 2 * (start + k);
                double* b = data + 2 * (start + k + half);
                const double br = b[0] * wr - b[1] * wi, bi = b[0] * wi + b[1] * wr;
                b[0] = a[0] - br;
                b[1] = a[1] - bi;
                a[0] += br;
                a[1] += bi;
            }
    }
}

//==============================================================================
int Spectrum::cutNear (float x) const
{
    int best = -1;
    float bestDistance = kHandleReach;
    for (int j = 0; j < bandCount() - 1; ++j)
    {
        const float distance = std::abs (x - xOf (cuts[j]->convertFrom0to1 (cuts[j]->getValue())));
        if (distance <= bestDistance)  // "<=": on a tie the later, higher handle wins
        {
            best = j;
            bestDistance = distance;
        }
    }
    return best;
}

void Spectrum::endGestures()
{
    for (int j = 0; j < 4; ++j)
        if (std::exchange (gestureOpen[j], false))
            cuts[j]->endChangeGesture();
}

void Spectrum::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (cutNear (e.position.x) >= 0 ? juce::MouseCursor::LeftRightResizeCursor
                                                : juce::MouseCursor::NormalCursor);
}

void Spectrum::mouseDown (const juce::MouseEvent& e)
{
    endGestures();
    dragged = cutNear (e.position.x);
    if (dragged >= 0)
        repaint();
}

void Spectrum::mouseDrag (const juce::MouseEvent& e)
{
    const int count = bandCount() - 1;
    if (dragged < 0 || dragged >= count)
        return;  // started away from every handle, or the band count dropped under the drag
    double values[4], before[4];
    for (int j = 0; j < count; ++j)
        values[j] = before[j] = cuts[j]->convertFrom0to1 (cuts[j]->getValue());
    values[dragged] = juce::jlimit (kLowHz, kHighHz, hzAt (e.position.x));
    ordenarCortes (values, count, dragged);
    // Only what really moves is written, each inside its own gesture (ordering leaves the crossovers
    // it does not push exactly as they were).
    for (int j = 0; j < count; ++j)
    {
        if (values[j] == before[j])
            continue;
        const float normalised = cuts[j]->convertTo0to1 ((float) values[j]);
        if (! std::exchange (gestureOpen[j], true))
            cuts[j]->beginChangeGesture();
        cuts[j]->setValueNotifyingHost (normalised);
    }
    followState();
    repaint();
}

void Spectrum::mouseUp (const juce::MouseEvent&)
{
    endGestures();
    if (dragged >= 0)
    {
        dragged = -1;
        repaint();
    }
}

//==============================================================================
float Spectrum::curveLevel (float x, double binWidth) const noexcept
{
    const double b0 = hzAt (x) / binWidth, b1 = hzAt (x + (float) kCurveStep) / binWidth;
    if (b1 - b0 < 1.0)
    {
        const int k = juce::jlimit (1, kBins - 2, (int) b0);
        const float fraction = (float) juce::jlimit (0.0, 1.0, b0 - k);
        return smoothed[(size_t) k] + fraction * (smoothed[(size_t) k + 1] - smoothed[(size_t) k]);
    }
    const int first = (int) std::ceil (b0), last = juce::jmin (kBins - 1, (int) b1);
    if (first > last)
        return smoothed[(size_t) kBins - 1];  // above the last bin (rates under 40 kHz): hold the last one
    float sum = 0.0f;
    for (int k = first; k <= last; ++k)
        sum += smoothed[(size_t) k];
    return sum / (float) (last - first + 1);
}

void Spectrum::paint (juce::Graphics& g)
{
    const int w = getWidth(), p = plotHeight();
    if (w <= 0 || p <= 4)
        return;
    const double binWidth = sampleRate() / fftSize;

    g.setColour (ui::panel);
    g.fillPath (background);

    // Frequency grid and its labels.
    g.setFont (gridFont);  // the labels' font: drawing them then needs no change of font
    for (int i = 0; i < kGridLines; ++i)
    {
        g.setColour (ui::panel2);
        g.drawVerticalLine ((int) xOf (kFrequencyGrid[i].hz), 0.0f, (float) p);
        g.setColour (ui::textDim);
        gridText[i].draw (g);
    }
    g.setColour (ui::panel2.withAlpha (0.6f));
    for (const float db : kLevelGrid)
        g.drawHorizontalLine ((int) yOf (db), 0.0f, (float) w);

    // The curve: one point every 2 pixels.
    const int points = w / kCurveStep + 1;
    if ((int) curveY.size() < points)
        curveY.resize ((size_t) points);  // only when painted before resized() saw this width
    for (int k = 0; k < points; ++k)
        curveY[(size_t) k] = yOf (curveLevel ((float) (k * kCurveStep), binWidth));

    // Band shading: each band's part of the fill (the curve closed along the bottom of the plot), the
    // curve stroked and the role name, in the band colour, clipped to the band. Each band fills and
    // strokes only the stretch of the curve that reaches into its clip, with a margin wider than the
    // stroke's mitre joints: inside the clip the pixels are those of the whole shape, and the
    // renderer builds one edge table over the whole width in all instead of two per band. The band
    // edges are those of the laid-out labels.
    const int bands = shownBands;
    float edges[kMostBands + 1];
    edges[0] = 0.0f;
    for (int i = 1; i < bands; ++i)
        edges[i] = xOf (shownCuts[i - 1]);
    edges[bands] = (float) w;
    const juce::PathStrokeType stroke (1.5f);
    const float strokeAccuracy = g.getInternalContext().getPhysicalPixelScaleFactor();
    g.setFont (roleFont);
    for (int i = 0; i < bands; ++i)
    {
        const auto clip = juce::Rectangle<float> (edges[i], 0.0f, edges[i + 1] - edges[i], (float) p).toNearestInt();
        const int first = juce::jlimit (0, points - 1, (clip.getX() - kBandMargin) / kCurveStep);
        const int last = juce::jlimit (0, points - 1, (clip.getRight() + kBandMargin) / kCurveStep + 1);
        curve.clear();
        fillShape.clear();
        for (int k = first; k <= last; ++k)
        {
            const float x = (float) (k * kCurveStep), y = curveY[(size_t) k];
            if (k == first)
            {
                curve.startNewSubPath (x, y);
                fillShape.startNewSubPath (x, y);
            }
            else
            {
                curve.lineTo (x, y);
                fillShape.lineTo (x, y);
            }
        }
        // The whole shape closes at the plot's right edge (w) and left edge (0).
        fillShape.lineTo (last == points - 1 ? (float) w : (float) (last * kCurveStep), (float) p);
        fillShape.lineTo ((float) (first * kCurveStep), (float) p);
        fillShape.closeSubPath();
        stroke.createStrokedPath (curveOutline, curve, {}, strokeAccuracy);

        const auto colour = roleColour (bandRole (bands, i));
        {
            juce::Graphics::ScopedSaveState clipped (g);
            g.reduceClipRegion (clip);
            g.setColour (colour.withAlpha (0.2f));
            g.fillPath (fillShape);
            g.setColour (colour);
            g.fillPath (curveOutline);  // the stroke, as Graphics::strokePath makes it
        }
        g.setColour (colour.withAlpha (0.9f));
        roleText[i].draw (g);
    }

    // Crossover handles with their frequencies.
    const juce::PathStrokeType outline (1.0f);
    g.setFont (handleFont);
    for (int j = 0; j < bands - 1; ++j)
    {
        const float x = xOf (shownCuts[j]);
        const bool held = j == dragged;
        g.setColour (held ? ui::accent : ui::text.withAlpha (0.7f));
        g.fillRect (juce::Rectangle<float> (x - 0.75f, 0.0f, 1.5f, (float) p));
        g.setColour (ui::panel2);
        g.fillPath (handleBox[j]);
        g.setColour (held ? ui::accent : ui::panel2.brighter (0.3f));
        outline.createStrokedPath (handleOutline[j], handleBox[j], {}, strokeAccuracy);  // as drawRoundedRectangle strokes
        g.fillPath (handleOutline[j]);
        g.setColour (ui::text);
        handleText[j].draw (g);
    }
}
} // namespace osv
