#pragma once
// Keeps one open window in step with the palette. Its owner (an editor) calls poll() from its timer;
// when the theme generation counter has moved since the generation last applied, the follower calls
// applyColours() on the look-and-feels it was given, runs the owner's own colour updates, sends a
// look-and-feel change through the component and its children and repaints it. Owns nothing: the
// component and the look-and-feels must outlive it. Message thread only.

#include "appearance/LookAndFeels.h"

#include <functional>
#include <initializer_list>
#include <vector>

namespace ui
{
class ThemeFollower
{
public:
    // afterColours runs after applyColours() and before the look-and-feel change: for colours the
    // owner set directly on its components. May be empty.
    ThemeFollower (juce::Component& window, std::initializer_list<TurquesaLookAndFeel*> lookAndFeels,
                   std::function<void()> afterColours = {});

    // From the owner's timer: refreshes when the generation differs from the one last applied.
    // True when it refreshed.
    bool poll();

    // Refreshes now and remembers the current generation (for changes that do not move the counter,
    // such as the theme editor's live preview, and for the first tick).
    void refresh();

    // The generation last applied; -1 before the first refresh.
    int appliedGeneration() const noexcept { return applied; }

private:
    juce::Component& window;                             // not owned
    std::vector<TurquesaLookAndFeel*> lookAndFeels;      // not owned
    std::function<void()> afterColours;
    int applied = -1;
};
} // namespace ui
