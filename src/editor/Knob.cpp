#include "editor/Knob.h"

#include "appearance/KnobPainter.h"
#include "appearance/Palette.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace osv
{
Knob::Knob()
{
    setSliderStyle (RotaryHorizontalVerticalDrag);
    setTextBoxStyle (NoTextBox, false, 0, 0);
    // A 270° sweep with the gap at the bottom, stopping at both ends.
    setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    setMouseDragSensitivity (kDragPixels);
    setAlpha (0.0f);
}

Knob::~Knob() = default;

void Knob::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isAltDown())
    {
        // The slider's own Alt handling would go through its double-click path, which reports a
        // drag start and end; here the value is simply set.
        setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);
        return;
    }

    // Chosen once per drag: Shift pressed or released later does not change it.
    setMouseDragSensitivity (e.mods.isShiftDown() ? kFineDragPixels : kDragPixels);
    juce::Slider::mouseDown (e);
}

void paintKnob (juce::Graphics& g, const Knob& knob, const juce::RangedAudioParameter& parameter,
                juce::Colour arcColour, bool fromZero)
{
    const auto bounds = knob.getBounds().toFloat();
    const float side = juce::jmax (0.0f, juce::jmin (bounds.getWidth(), bounds.getHeight()) - 4.0f);
    float origin = -1.0f;  // none
    if (fromZero)
    {
        const float zero = parameter.convertTo0to1 (0.0f);
        origin = zero > 0.0f ? zero : -1.0f;
    }
    fam::drawKnobIn (g, juce::Rectangle<float> (side, side).withCentre (bounds.getCentre()), parameter.getValue(), origin,
                     arcColour, { ui::panel2, ui::text, ui::textDim }, false, true);
}
} // namespace osv
