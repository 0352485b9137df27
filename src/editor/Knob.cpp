#include "editor/Knob.h"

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
} // namespace osv
