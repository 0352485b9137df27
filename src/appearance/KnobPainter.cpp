/*
 * Paints a knob from back to front: ticks, full track, value arc, reference dot, cap with its two
 * rings, and last the pointer, so the order of the calls decides what covers what. Half the
 * shorter side of the bounds is the track's radius, from which the cap, pointer and stroke widths
 * are scaled. Ticks, arc, dot and pointer turn their 0..1 positions into angles by the same
 * start-plus-sweep formula, which keeps them aligned.
 */
#include "appearance/KnobPainter.h"

#include <algorithm>
#include <cmath>

namespace fam
{
namespace
{
// Angles run clockwise from twelve o'clock (JUCE's convention for arcs); the sweep starts at
// 225 degrees (down-left) and ends 270 degrees later (down-right).
constexpr float kStartAngle = 3.926991f;   // 225 degrees
constexpr float kSweep = 4.7123895f;       // 270 degrees
constexpr int kTickCount = 11;             // every 27 degrees
constexpr float kTickDiameter = 2.6f;
constexpr float kTickOutside = 4.5f;       // tick centres stand this far outside the track
constexpr float kTickAlpha = 0.7f;
constexpr float kDisabledAlpha = 0.3f;
constexpr float kTrackBrighter = 0.08f;
constexpr float kMinArcAngle = 0.01f;      // shorter value arcs are not drawn
constexpr float kReferenceDot = 0.7f;      // of the track width
constexpr float kCapRadius = 0.69f;        // of r
constexpr float kCapOutlineAlpha = 0.45f;
constexpr float kCapRingAlpha = 0.06f;
constexpr float kCapRingInset = 1.5f;
constexpr float kPointerFrom = 0.25f;      // of the cap radius
constexpr float kPointerTo = 0.92f;

juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
{
    return centre.getPointOnCircumference (radius, angle);
}

// The rounded ends reach half of width past each end of the path, so an arc looks slightly longer
// than its angles say.
void stroke (juce::Graphics& g, const juce::Path& path, float width)
{
    g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to,
                float width)
{
    juce::Path arc;
    // from may be larger than to: the arc then runs anticlockwise, as it does for a value below
    // its reference.
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    stroke (g, arc, width);
}
} // namespace

void drawKnobIn (juce::Graphics& g, juce::Rectangle<float> bounds, float position, float reference,
                 juce::Colour arcColour, const KnobColours& colours, bool drawTicks, bool enabled)
{
    // r is the centre line of the track, so half the stroke lies outside this radius: at r = 30
    // the track is 3.3 wide and reaches 31.65.
    const float r = std::min (bounds.getWidth(), bounds.getHeight()) * 0.5f;
    const auto centre = bounds.getCentre();
    const float alpha = enabled ? 1.0f : kDisabledAlpha;
    const auto faded = [alpha] (juce::Colour c) { return c.withMultipliedAlpha (alpha); };

    const float trackWidth = juce::jlimit (2.5f, 4.5f, 0.11f * r);

    if (drawTicks)
    {
        g.setColour (colours.marks.withMultipliedAlpha (alpha * kTickAlpha));
        for (int k = 0; k < kTickCount; ++k)
        {
            // Dividing by one less than the count puts the last tick exactly on the end of the
            // sweep; tick 5 lands at 225 + 135 = 360 degrees, straight up.
            const auto at = onCircle (centre, r + kTickOutside,
                                      kStartAngle + kSweep * static_cast<float> (k) / static_cast<float> (kTickCount - 1));
            g.fillEllipse (juce::Rectangle<float> (kTickDiameter, kTickDiameter).withCentre (at));
        }
    }

    g.setColour (faded (colours.body.brighter (kTrackBrighter)));
    strokeArc (g, centre, r, kStartAngle, kStartAngle + kSweep, trackWidth);

    // Nothing clamps position here, so a value outside 0..1 would turn the pointer and arc past
    // the ends of the track.
    const float positionAngle = kStartAngle + kSweep * position;
    const float referenceAngle = reference >= 0.0f ? kStartAngle + kSweep * reference : kStartAngle;
    // With reference 0.5 and position 0.25 the arc spans 360 back to 292.5 degrees. Without this
    // test, equal values would still ask for a zero-length stroke with rounded ends.
    if (std::abs (positionAngle - referenceAngle) > kMinArcAngle)
    {
        g.setColour (faded (arcColour));
        strokeArc (g, centre, r, referenceAngle, positionAngle, trackWidth);
    }

    if (reference >= 0.0f)
    {
        const float diameter = kReferenceDot * trackWidth;
        g.setColour (faded (colours.marks));
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (onCircle (centre, r, referenceAngle)));
    }

    const float capRadius = kCapRadius * r;
    const auto cap = juce::Rectangle<float> (2.0f * capRadius, 2.0f * capRadius).withCentre (centre);
    g.setColour (faded (colours.body));
    g.fillEllipse (cap);
    g.setColour (juce::Colours::black.withAlpha (kCapOutlineAlpha * alpha));
    g.drawEllipse (cap, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (kCapRingAlpha * alpha));
    g.drawEllipse (cap.reduced (kCapRingInset), 1.0f);

    juce::Path pointer;
    // Both ends scale with the cap, so the line runs from about 0.17 r to 0.63 r and stays inside
    // the cap's 0.69 r.
    pointer.startNewSubPath (onCircle (centre, kPointerFrom * capRadius, positionAngle));
    pointer.lineTo (onCircle (centre, kPointerTo * capRadius, positionAngle));
    g.setColour (faded (colours.pointer));
    stroke (g, pointer, juce::jlimit (2.0f, 3.2f, 0.08f * r));
}
} // namespace fam
