#pragma once
// The editor's tooltip window, which honours the user's tips switch: while tips are off it shows
// no tooltip except the tips button's own, so that the switch can still be found. The editor owns it
// as a child component; it reads the switch each time a tip is about to be shown, so a toggle takes
// effect at the next tip. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ui
{
// Component id of the tips button: the one component whose tooltip shows while tips are off.
inline constexpr const char* kTipsButtonId = "turquesa.tips";

class TipsWindow : public juce::TooltipWindow
{
public:
    // Delay before a tip appears in the editor.
    static constexpr int kDelayMs = 600;

    // Becomes a child of `parent` (not owned; may be null for a window of its own) named "tooltip".
    // `tipsOn` says whether tips are on; an empty function counts as on.
    explicit TipsWindow (juce::Component* parent, std::function<bool()> tipsOn = {}, int delayMs = kDelayMs);

    void setTipsPredicate (std::function<bool()> tipsOn);

    // The empty text while tips are off (except for the tips button), otherwise JUCE's own rule.
    juce::String getTipFor (juce::Component& component) override;

private:
    std::function<bool()> predicate;
};
} // namespace ui
