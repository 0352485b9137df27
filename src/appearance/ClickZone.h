#pragma once
// An invisible clickable area that the editor lays over its title: a click (press and release
// inside it) runs its action, the about box in the editor. Paints nothing; shows a pointing hand and
// whatever tooltip its owner sets. Owned by the editor; message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ui
{
class ClickZone : public juce::Component, public juce::SettableTooltipClient
{
public:
    ClickZone();

    // Run on a mouse release inside the zone; nothing happens while it is empty.
    std::function<void()> onClick;

    void mouseUp (const juce::MouseEvent& e) override;
};
} // namespace ui
