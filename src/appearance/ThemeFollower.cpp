/*
 * Compares the palette's generation counter with the last one applied and, when they differ,
 * pushes the colours through the look-and-feels, the owner's callback and the window.
 */
#include "appearance/ThemeFollower.h"

#include "appearance/Palette.h"

namespace ui
{
ThemeFollower::ThemeFollower (juce::Component& windowToFollow,
                              std::initializer_list<TurquesaLookAndFeel*> lookAndFeelsToRefresh,
                              std::function<void()> ownColours)
    : window (windowToFollow), lookAndFeels (lookAndFeelsToRefresh), afterColours (std::move (ownColours))
{
}

bool ThemeFollower::poll()
{
    if (tema::generacion().load() == applied)
        return false;

    refresh();
    return true;
}

void ThemeFollower::refresh()
{
    // Stored before the work below, so a counter change made during the refresh is still noticed
    // by the next poll().
    applied = tema::generacion().load();

    for (auto* lookAndFeel : lookAndFeels)
        if (lookAndFeel != nullptr)
            lookAndFeel->applyColours();

    if (afterColours)
        afterColours();

    window.sendLookAndFeelChange();
    window.repaint();
}
} // namespace ui
