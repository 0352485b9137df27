#pragma once
// The painter of every rotary knob: a flat cap over a 270-degree track, with an optional value arc
// from a reference position, a reference dot and tick marks. It holds nothing; the knob's owner calls
// it from paint with the colours of the moment (the knob component itself is invisible). Message
// thread (paint) only; allocates nothing but paths.

#include <juce_graphics/juce_graphics.h>

namespace fam
{
struct KnobColours
{
    juce::Colour body;     // cap and track (the track a little brighter)
    juce::Colour pointer;  // the line on the cap
    juce::Colour marks;    // tick marks and the reference dot
};

// Draws a knob into bounds, centred, as large as the smaller side allows (tick marks stand 4.5 pixels
// outside). position and reference are normalised 0..1 along the sweep; a reference below 0 means
// none: the value arc then starts at the beginning of the sweep and no reference dot is drawn. A
// disabled knob is drawn at 30 % of every alpha.
void drawKnobIn (juce::Graphics& g, juce::Rectangle<float> bounds, float position, float reference,
                 juce::Colour arcColour, const KnobColours& colours, bool drawTicks, bool enabled);
} // namespace fam
