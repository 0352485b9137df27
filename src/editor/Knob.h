#pragma once
// The rotary control behind every knob of the editor. It is invisible (alpha 0) and only takes the
// mouse: its owner paints it with paintKnob at the knob's bounds and sets its tooltip and its
// double-click value. Alt-click jumps to the double-click value at once; a drag started with Shift
// held is ten times finer for the whole of that drag. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
class RangedAudioParameter;
}

namespace osv
{
class Knob : public juce::Slider
{
public:
    static constexpr int kDragPixels = 250;      // pixels for the whole range
    static constexpr int kFineDragPixels = 2500; // the same with Shift held at mouse-down

    Knob();
    ~Knob() override;

    // Alt: straight to the double-click value, listeners told before it returns, no drag. Otherwise
    // the slider's own mouse-down, with the drag sensitivity chosen by Shift.
    void mouseDown (const juce::MouseEvent& e) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

// Paints `knob` from its owner's paint (the owner's coordinates) at the value of `parameter`, in the
// palette of the moment: a cap 4 pixels inside the knob's bounds and a value arc in `arcColour`,
// drawn from the parameter's 0 when `fromZero` and 0 lies above the start of its range (with a dot
// there), else from the start of the sweep.
void paintKnob (juce::Graphics& g, const Knob& knob, const juce::RangedAudioParameter& parameter,
                juce::Colour arcColour, bool fromZero);
} // namespace osv
