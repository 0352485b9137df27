#include "appearance/ClickZone.h"

namespace ui
{
ClickZone::ClickZone()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ClickZone::mouseUp (const juce::MouseEvent& e)
{
    // A press that wanders off the zone before it is released is not a click.
    if (onClick != nullptr && getLocalBounds().contains (e.getPosition()))
        onClick();
}
} // namespace ui
