#pragma once
// A drop-down box whose list does not depend on who has the keyboard. JUCE 7.0.5's menus close about
// 10 ms after no window of the plug-in has the X input focus, and in a DAW the focus moves at every
// click: a window manager gives it to the DAW's window, a DAW may hand it back to ours, the keyboard
// return gives it to the DAW once a click is over. A list of JUCE's then closes on the button's release,
// or on the press meant for one of its items.
//
// osv::DropDown is a juce::ComboBox that shows its items in a list of its own, drawn in the
// look-and-feel's menu style inside the plug-in's window (a child of the box's top-level component,
// scaled as the box is). The list is modal while it is open, and takes the keyboard for arrows, Enter
// and Escape. It closes when an item is chosen (a click on it, or a press on the box dragged to it and
// released there), on a click anywhere else (in our window through the modal state; elsewhere on the
// screen seen by watching the pointer's buttons), on Escape, or when the box is no longer shown.
//
// The box owns the open list (deleted with the box, or by JUCE's modal manager once it has closed).
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace osv
{
class DropDown : public juce::ComboBox
{
public:
    DropDown() = default;
    ~DropDown() override;

    // Opens the list under the box (above it if the window has no room below); does nothing while it is
    // open. JUCE's ComboBox calls it for a click, a drag or the accessibility "show menu" action.
    void showPopup() override;

    // The list while it is open, else null.
    juce::Component* openList() const noexcept;

private:
    class List;

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    juce::Component::SafePointer<List> list;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DropDown)
};
} // namespace osv
