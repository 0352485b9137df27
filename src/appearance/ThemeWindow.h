#pragma once
// The always-on-top window that shows the theme editor beside the plug-in window, and the plug-in
// editor's new-theme action that opens the two. The window shows the theme editor without owning it;
// the plug-in editor owns both, one of each at a time. Message thread only.

#include "prefs/Prefs.h"
#include "appearance/ThemeEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace fam
{
class VentanaTema : public juce::DocumentWindow, private juce::Timer
{
public:
    static constexpr int kGap = 8;          // between the plug-in window and this one
    static constexpr int kOverlapLift = 10; // raise and inset when it has to overlap the plug-in window
    static constexpr int kSampleMs = 250;

    // Not resizable, always on top, native title bar, only a close button; shows `content` (not owned)
    // at its own size. Not yet visible.
    VentanaTema (const juce::String& title, juce::Component& content);
    ~VentanaTema() override;

    // Restores the remembered theme and closes; set by whoever opens the window. It may destroy the
    // window.
    std::function<void()> onClose;

    // Where a window of `size` goes next to a plug-in window with these top-level bounds, on a display
    // whose user area is `display`: right of it, else left of it, else overlapping its right edge;
    // bottom-aligned with it, and kept inside the display.
    static juce::Rectangle<int> posicion (juce::Rectangle<int> pluginWindow, juce::Rectangle<int> display,
                                          juce::Point<int> size);

    // Takes the content's card colour for the window background (also runs every kSampleMs while
    // the timer runs).
    void sampleBackground();
    void startSampling() { startTimer (kSampleMs); }

    void closeButtonPressed() override;

private:
    void timerCallback() override { sampleBackground(); }

    juce::Component::SafePointer<juce::Component> shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VentanaTema)
};

// The new-theme action of a plug-in editor: destroys an open theme window, creates a theme editor
// from the palette in use and shows it in a new window beside the top-level window of `pluginEditor`.
// `refresh` re-applies the palette in the plug-in editor. The two slots are the plug-in editor's
// own members and must outlive what is put into them; the theme editor borrows the plug-in editor's
// look-and-feel, so the plug-in editor must destroy the slots before its look-and-feels.
void abreVentanaTema (gratis::Prefs& prefs, juce::Component& pluginEditor, std::function<void()> refresh,
                      std::unique_ptr<ui::tema::Editor>& editorSlot, std::unique_ptr<VentanaTema>& windowSlot);

// The title of the theme window: the name of the audio processor whose editor is the top-level
// component above `pluginEditor`, else "Vallecorinto".
juce::String tituloVentanaTema (juce::Component& pluginEditor);
} // namespace fam
