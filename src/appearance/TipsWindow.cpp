/*
 * Puts a switch in front of JUCE's tooltip lookup: the predicate is asked at each lookup, and
 * while it returns false every component except the tips button yields empty text.
 */
#include "appearance/TipsWindow.h"

namespace ui
{
TipsWindow::TipsWindow (juce::Component* parent, std::function<bool()> tipsOn, int delayMs)
    : juce::TooltipWindow (parent, delayMs), predicate (std::move (tipsOn))
{
    setName ("tooltip");
}

void TipsWindow::setTipsPredicate (std::function<bool()> tipsOn)
{
    predicate = std::move (tipsOn);
}

juce::String TipsWindow::getTipFor (juce::Component& component)
{
    const bool tipsOn = predicate == nullptr || predicate();
    if (! tipsOn && component.getComponentID() != kTipsButtonId)
        return {};
    return juce::TooltipWindow::getTipFor (component);
}
} // namespace ui
