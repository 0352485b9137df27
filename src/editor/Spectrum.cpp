#include "editor/Spectrum.h"

#include "appearance/Palette.h"
#include "prefs/Prefs.h"
#include "dsp/Cuts.h"
#include "vocabulary/BandRoles.h"
#include "vocabulary/Format.h"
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

Spectrum::Spectrum (std::shared_ptr<const EditorBinding> shared)
    : binding (std::move (shared)),
      processor (binding->processor),
      cuts (binding->cuts),
      ring ((size_t) kFftSize, 0.0f),
      smoothed ((size_t) kBins, kStartDb),
      windowed ((size_t) kFftSize),
      spectrumRe ((size_t) kFftSize),
      spectrumIm ((size_t) kFftSize),
      window ((size_t) kFftSize),
      tilt ((size_t) kBins, 0.0f),
      gridFont (10.0f, juce::Font::plain),
      roleFont (ui::bold (10.0f)),
      handleFont (11.0f, juce::Font::plain)
{
    static_assert (kMostBands == kMaxBands && kGridLines == (int) (sizeof (kFrequencyGrid) / sizeof (kFrequencyGrid[0])));
    fft.prepare (kFftSize);
    for (int j = 0; j < fftSize; ++j)
        window[(size_t) j] = (float) (0.5 - 0.5 * std::cos (2.0 * kPi * j / fftSize));
    // Every pixel is painted, the rounded corners in the Body's background: the editor and the Body
    // under the view need not paint on the frames that only the view repaints.
    setOpaque (true);
}

Spectrum::Spectrum (OskaveraAudioProcessor& processorToShow)
    : Spectrum (std::make_shared<const EditorBinding> (processorToShow))
{
}

Spectrum::~Spectrum()
{
    endGestures();  // the host closed the editor in the middle of a drag
}

void Spectrum::resized()
{
    curveY.resize ((size_t) (juce::jmax (0, getWidth()) / kCurveStep + 1));
    curveBins.reserve (curveY.size());
    followState();
}

bool Spectrum::followState()
{
    const int w = getWidth(), h = getHeight(), p = plotHeight(), bands = binding->bandCount();
    const bool english = prefs().langEn();
    const bool resizedSince = w != shownWidth || h != shownHeight;
    const bool languageChanged = english != shownEnglish;  // role names and the decimal separator
    bool edgesMoved = resizedSince || bands != shownBands;

    if (resizedSince)
    {
        // The rectangle and the rounded one, even-odd: the four corners outside the rounding.
        corners.clear();
        corners.setUsingNonZeroWinding (false);
        corners.addRectangle (getLocalBounds().toFloat());
        corners.addRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
        for (int i = 0; i < kGridLines; ++i)
        {
            const int x = (int) xOf (kFrequencyGrid[i].hz);
            gridArea[i] = juce::Rectangle<int> (x - 20, p, 40, kLabelStrip);
            layOut (gridText[i], gridFont, kFrequencyGrid[i].label, gridArea[i].toFloat(), juce::Justification::centred, false);
        }
    }
    double inUse[kMostCuts];
    binding->shownCuts (inUse);
    for (int j = 0; j < bands - 1; ++j)
    {
        const float hz = (float) inUse[j];
        const bool moved = j >= shownBands - 1 || hz != shownCuts[j];
        if (! (resizedSince || moved || languageChanged))
            continue;
        edgesMoved = edgesMoved || moved;
        shownCuts[j] = hz;
        const juce::Rectangle<float> box (xOf (hz) - 32.0f, (float) p - 27.0f, 64.0f, 18.0f);
        handleBox[j].clear();
        handleBox[j].addRoundedRectangle (box, 4.0f);
        handleArea[j] = box.getSmallestIntegerContainer().expanded (2);
        layOut (handleText[j], handleFont, hzLabel (hz), box, juce::Justification::centred, false);
    }
    if (edgesMoved || languageChanged)
    {
        float edges[kMostBands + 1];
        bandEdges (bands, edges);
        for (int i = 0; i < bands; ++i)
        {
            const juce::Rectangle<float> area { edges[i], 6.0f, edges[i + 1] - edges[i], 18.0f };
            roleArea[i] = area.getSmallestIntegerContainer().expanded (2);
            layOut (roleText[i], roleFont, roleName (bandRole (bands, i)), area, juce::Justification::centredTop, true);
        }
    }
    const bool changed = edgesMoved || languageChanged;
    shownWidth = w;
    shownHeight = h;
    shownBands = bands;
    shownEnglish = english;
    return changed;
}

void Spectrum::bandEdges (int bands, float (&edges)[kMostBands + 1]) const noexcept
{
    edges[0] = 0.0f;
    for (int i = 1; i < bands; ++i)
        edges[i] = xOf (shownCuts[i - 1]);
    edges[bands] = (float) getWidth();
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
        curveStale = true;
        repaintIfShowing (followState());
        return;
    }

    // Oldest sample first, windowed.
    for (int i = 0; i < fftSize; ++i)
        windowed[(size_t) i] = (double) (ring[(size_t) ((ringWrite + i) & (kFftSize - 1))] * window[(size_t) i]);
    fft.forwardTwoReal (windowed.data(), windowed.data() + fftSize / 2, nullptr, nullptr, spectrumRe.data(), spectrumIm.data());

    const double rate = sampleRate();
    if (rate != tiltRate)
    {
        tiltRate = rate;
        for (int i = 1; i < kBins; ++i)
            tilt[(size_t) i] = (float) (3.0 * std::log2 (i * rate / fftSize / 1000.0));
    }
    for (int i = 1; i < kBins; ++i)
    {
        const double re = spectrumRe[(size_t) i], im = spectrumIm[(size_t) i];
        const float magnitude = (float) std::sqrt (re * re + im * im);
        const float target = 20.0f * std::log10 (magnitude * kGainScale + 1.0e-9f) + tilt[(size_t) i];
        float& s = smoothed[(size_t) i];
        s += (s < target ? 0.6f : 0.2f) * (target - s);  // fast rise, slower fall
    }
    curveStale = true;
    repaintIfShowing (followState());
}

void Spectrum::computeCurve()
{
    const int points = getWidth() / kCurveStep + 1;
    if (getWidth() <= 0 || (! curveStale && getWidth() == mappedWidth && sampleRate() == mappedRate))
        return;
    if ((int) curveY.size() < points)
        curveY.resize ((size_t) points);  // only when asked before resized() saw this width
    if (getWidth() != mappedWidth || sampleRate() != mappedRate)
        mapCurvePoints (points, sampleRate());
    for (int k = 0; k < points; ++k)
        curveY[(size_t) k] = yOf (curveLevel (k));
    curveStale = false;
}

void Spectrum::repaintIfShowing (bool layoutChanged)
{
    computeCurve();
    const int w = getWidth(), p = plotHeight(), points = w / kCurveStep + 1;
    if (w <= 0 || p <= 0)
        return;

    // Per band, how high and how low the curve reaches over the band's width and two pixels beyond
    // it (the line's reach and its anti-aliasing), in view pixels; a curve on the floor lies at the
    // bottom of the plot.
    float edges[kMostBands + 1];
    bandEdges (shownBands, edges);
    Reach reach[kMostBands];
    bool above = false;
    for (int i = 0; i < shownBands; ++i)
    {
        const int first = juce::jlimit (0, points - 1, (int) std::floor ((edges[i] - 2.0f) / (float) kCurveStep));
        const int last = juce::jlimit (0, points - 1, (int) std::ceil ((edges[i + 1] + 2.0f) / (float) kCurveStep));
        reach[i] = { (float) p, 0.0f };
        for (int k = first; k <= last; ++k)
        {
            reach[i].high = juce::jmin (reach[i].high, curveY[(size_t) k]);
            reach[i].low = juce::jmax (reach[i].low, curveY[(size_t) k]);
        }
        above = above || reach[i].high < (float) p;
    }

    lastCurveRepaint.clear();
    if (layoutChanged)
    {
        lastCurveRepaint.add (getLocalBounds());
    }
    else if (above || curveShown)
    {
        // Only what lies between this curve and the last one changes, band by band: above both
        // curves the plot shows its background, below both the band's shading, as before; the labels
        // under the plot never change. Silence, once its last frame is painted, costs nothing until
        // something shows again. The rows: from the higher to the lower of two reaches, with the
        // line's reach and anti-aliasing; none where the curve lay on the floor both times.
        const auto rows = [p] (Reach now, Reach before) {
            if (now.high >= (float) p && before.high >= (float) p)
                return juce::Range<int>();
            const int top = juce::jlimit (0, p, (int) std::floor (juce::jmin (now.high, before.high) - 2.0f));
            return juce::Range<int> (top, juce::jlimit (top, p, (int) std::ceil (juce::jmax (now.low, before.low) + 2.0f)));
        };
        // Each band's own columns, and the column a crossover falls in, which both its bands draw
        // into: rectangles that never overlap, so the list needs no merging (which would allocate).
        for (int i = 0; i < shownBands; ++i)
        {
            const int left = i == 0 ? 0 : juce::jlimit (0, w, (int) edges[i] + 1);
            const int right = i == shownBands - 1 ? w : juce::jlimit (left, w, (int) edges[i + 1]);
            const auto own = rows (reach[i], shownReach[i]);
            if (! own.isEmpty() && right > left)
                lastCurveRepaint.addWithoutMerging ({ left, own.getStart(), right - left, own.getLength() });
            if (i == shownBands - 1)
                break;
            const int shared = juce::jlimit (0, w - 1, (int) edges[i + 1]);
            const auto next = rows (reach[i + 1], shownReach[i + 1]);
            const auto both = own.isEmpty() ? next : next.isEmpty() ? own : own.getUnionWith (next);
            if (! both.isEmpty())
                lastCurveRepaint.addWithoutMerging ({ shared, both.getStart(), 1, both.getLength() });
        }
    }
    for (const auto& area : lastCurveRepaint)
        repaint (area);
    std::copy (std::begin (reach), std::end (reach), std::begin (shownReach));
    curveShown = above;
}

//==============================================================================
int Spectrum::cutNear (float x) const
{
    int best = -1;
    float bestDistance = kHandleReach;
    double inUse[kMostCuts];
    binding->shownCuts (inUse);
    for (int j = 0; j < binding->bandCount() - 1; ++j)
    {
        const float distance = std::abs (x - xOf (inUse[j]));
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
    const int count = binding->bandCount() - 1;
    if (dragged < 0 || dragged >= count)
        return;  // started away from every handle, or the band count dropped under the drag
    // From the crossovers as shown, which is where the splitters cut whatever order the host left
    // the parameters in.
    double values[kMostCuts], before[kMostCuts];
    binding->shownCuts (values);
    for (int j = 0; j < count; ++j)
        before[j] = cuts[j]->convertFrom0to1 (cuts[j]->getValue());
    values[dragged] = juce::jlimit (kLowHz, kHighHz, hzAt (e.position.x));
    ordenarCortes (values, count, dragged);
    // Only what really moves is written, each inside its own gesture (ordering leaves the crossovers
    // it does not push exactly as they were); a parameter out of order takes its place as shown.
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
void Spectrum::mapCurvePoints (int points, double rate)
{
    const double binWidth = rate / fftSize;
    curveBins.resize ((size_t) points);  // sized once per width: resized() reserves it
    for (int k = 0; k < points; ++k)
    {
        const float x = (float) (k * kCurveStep);
        const double b0 = hzAt (x) / binWidth, b1 = hzAt (x + (float) kCurveStep) / binWidth;
        auto& bins = curveBins[(size_t) k];
        if (b1 - b0 < 1.0)
        {
            // Narrower than a bin: between the two bins around it.
            bins.first = juce::jlimit (1, kBins - 2, (int) b0);
            bins.last = -1;
            bins.fraction = (float) juce::jlimit (0.0, 1.0, b0 - bins.first);
        }
        else
        {
            // The mean of the bins inside it; above the last bin (rates under 40 kHz), the last one.
            bins.first = juce::jmin (kBins - 1, (int) std::ceil (b0));
            bins.last = juce::jmax (bins.first, juce::jmin (kBins - 1, (int) b1));
            bins.fraction = 0.0f;
        }
    }
    mappedWidth = getWidth();
    mappedRate = rate;
}

float Spectrum::curveLevel (int point) const noexcept
{
    const auto& bins = curveBins[(size_t) point];
    if (bins.last < 0)
        return smoothed[(size_t) bins.first] + bins.fraction * (smoothed[(size_t) bins.first + 1] - smoothed[(size_t) bins.first]);
    float sum = 0.0f;
    for (int k = bins.first; k <= bins.last; ++k)
        sum += smoothed[(size_t) k];
    return sum / (float) (bins.last - bins.first + 1);
}

void Spectrum::paint (juce::Graphics& g)
{
    const int w = getWidth(), p = plotHeight();
    if (w <= 0 || p <= 4)
        return;

    // A flat fill and the corners over it cost far less than the rounded shape filled whole.
    g.fillAll (ui::panel);
    const int r = 6;  // the corners' radius
    if (g.clipRegionIntersects ({ 0, 0, w, r }) || g.clipRegionIntersects ({ 0, getHeight() - r, w, r }))
    {
        g.setColour (ui::bg);
        g.fillPath (corners);
    }

    // Frequency grid and its labels.
    g.setFont (gridFont);  // the labels' font: drawing them then needs no change of font
    for (int i = 0; i < kGridLines; ++i)
    {
        g.setColour (ui::panel2);
        g.drawVerticalLine ((int) xOf (kFrequencyGrid[i].hz), 0.0f, (float) p);
        // Text is drawn only where the frame repaints: a playing tick's areas seldom reach it.
        if (g.clipRegionIntersects (gridArea[i]))
        {
            g.setColour (ui::textDim);
            gridText[i].draw (g);
        }
    }
    g.setColour (ui::panel2.withAlpha (0.6f));
    for (const float db : kLevelGrid)
        g.drawHorizontalLine ((int) yOf (db), 0.0f, (float) w);

    // The curve: one point every 2 pixels.
    const int points = w / kCurveStep + 1;
    computeCurve();

    // Band shading, in the band colour: the area under the curve, the curve as a 1.5 pixel line and the
    // role name, all made of rectangles on the grid of device pixels, which go straight to the
    // renderer's fast fill at any zoom (a filled and a stroked path of hundreds of points would be
    // scan-converted anew on each frame, for several times the cost). Per column of device pixels, the
    // line covers the curve's span within 0.75 pixels to either side, widened by 0.75 pixels up and
    // down; the fill reaches from the curve's mean height down to the bottom of the plot, drawn as one
    // block under the band's lowest point and a short piece per column above it. The band edges are
    // those of the laid-out labels.
    const int bands = shownBands;
    float edges[kMostBands + 1];
    bandEdges (bands, edges);
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float device = pixelScale > 0.0f ? pixelScale : 1.0f;  // device pixels per view pixel
    const float bottom = (float) p;
    const float sideReach = juce::jmax (0.0f, 0.75f - 0.5f / device);  // beyond a column's own half pixel
    const auto curveAt = [this, points] (float x) noexcept {
        const float at = juce::jlimit (0.0f, (float) (points - 1), x / (float) kCurveStep);
        const int k = juce::jmin ((int) at, points - 2);
        return curveY[(size_t) k] + (at - (float) k) * (curveY[(size_t) k + 1] - curveY[(size_t) k]);
    };
    g.setFont (roleFont);
    for (int i = 0; i < bands; ++i)
    {
        const float left = juce::jlimit (0.0f, (float) w, edges[i]), right = juce::jlimit (left, (float) w, edges[i + 1]);
        if (right <= left)
            continue;
        // The band's columns, the first and last cut at its edges.
        const size_t needed = (size_t) std::ceil ((right - left) * device) + 2;
        if (columns.size() < needed)
            columns.resize (needed);  // only on a first frame at a new size or scale
        size_t count = 0;
        float lowest = 0.0f;  // the largest y of the fill's top in the band
        for (float x0 = left; x0 < right && count < columns.size(); ++count)
        {
            const float x1 = juce::jmin (right, (std::floor (x0 * device + 1.0e-3f) + 1.0f) / device);
            auto& c = columns[count];
            c.x0 = x0;
            c.x1 = x1;
            c.fillTop = 0.5f * (curveAt (x0) + curveAt (x1));
            // The line: the curve's span over the column and as far beyond it as a 1.5 pixel line
            // reaches sideways, so that steep stretches keep the line's width.
            const float a = x0 - sideReach, b = x1 + sideReach;
            float high = juce::jmin (curveAt (a), curveAt (b)), low = juce::jmax (curveAt (a), curveAt (b));
            for (int k = juce::jmax (0, (int) std::ceil (a / (float) kCurveStep)),
                     last = juce::jmin (points - 1, (int) std::floor (b / (float) kCurveStep)); k <= last; ++k)
            {
                high = juce::jmin (high, curveY[(size_t) k]);
                low = juce::jmax (low, curveY[(size_t) k]);
            }
            c.lineTop = juce::jmax (0.0f, high - 0.75f);
            c.lineEnd = juce::jmin (bottom, low + 0.75f);
            lowest = juce::jmax (lowest, c.fillTop);
            x0 = x1;
        }
        const float block = juce::jmin (bottom, std::ceil (lowest * device) / device);

        const auto colour = roleColour (bandRole (bands, i));
        g.setColour (colour.withAlpha (0.2f));
        if (block < bottom)
            g.fillRect (juce::Rectangle<float> (left, block, right - left, bottom - block));
        for (size_t n = 0; n < count; ++n)
            if (const auto& c = columns[n]; c.fillTop < block)
                g.fillRect (juce::Rectangle<float> (c.x0, c.fillTop, c.x1 - c.x0, block - c.fillTop));
        g.setColour (colour);
        for (size_t n = 0; n < count; ++n)
            if (const auto& c = columns[n]; c.lineTop < c.lineEnd)
                g.fillRect (juce::Rectangle<float> (c.x0, c.lineTop, c.x1 - c.x0, c.lineEnd - c.lineTop));
        if (g.clipRegionIntersects (roleArea[i]))
        {
            g.setColour (colour.withAlpha (0.9f));
            roleText[i].draw (g);
        }
    }

    // Crossover handles with their frequencies.
    const juce::PathStrokeType outline (1.0f);
    const float strokeAccuracy = pixelScale;
    g.setFont (handleFont);
    for (int j = 0; j < bands - 1; ++j)
    {
        const float x = xOf (shownCuts[j]);
        const bool held = j == dragged;
        g.setColour (held ? ui::accent : ui::text.withAlpha (0.7f));
        g.fillRect (juce::Rectangle<float> (x - 0.75f, 0.0f, 1.5f, (float) p));
        if (! g.clipRegionIntersects (handleArea[j]))
            continue;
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
