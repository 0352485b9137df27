#pragma once
// The theme editor: a 440 x 300 card with one swatch per colour role, a name field and the buttons
// SAVE, CANCEL and FOLDER. A click on a swatch opens a colour picker in a call-out box; every pick
// goes straight into the palette (a live preview that only the opening plug-in editor is told about,
// through the change action). SAVE writes a theme file and applies it, CANCEL goes back to the
// remembered theme. Owns its swatches, field and buttons; the opening plug-in editor owns it.
// Message thread only.

#include "prefs/Prefs.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <functional>

namespace ui::tema
{
class Editor : public juce::Component
{
public:
    static constexpr int kCardWidth = 440;
    static constexpr int kCardHeight = 300;

    // One colour role: a rounded swatch that runs its click action (with its role index) when the
    // mouse is released inside it.
    class Swatch : public juce::Component
    {
    public:
        Swatch (int role, juce::Colour colour);

        juce::Colour colour;
        const int role;
        std::function<void (int)> onClick;

        void paint (juce::Graphics&) override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }
        void mouseUp (const juce::MouseEvent&) override;
    };

    // A colour selector that reports every change of its own colour (JUCE broadcasts them
    // asynchronously) to its change action.
    class LivePicker : public juce::ColourSelector, private juce::ChangeListener
    {
    public:
        LivePicker();
        ~LivePicker() override;

        std::function<void (juce::Colour)> onColour;

    private:
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
    };

    // Starts from the palette in use; the name is the current theme marker without its extension.
    explicit Editor (gratis::Prefs& prefs);
    ~Editor() override;

    // Set by the plug-in editor that opens it: re-apply the palette there at once (after a live
    // pick), and close the theme editor (it may destroy this object: it is always the last thing run).
    std::function<void()> onChange;
    std::function<void()> onClose;

    // Opens the colour picker for a role in a call-out box next to its swatch; the box owns the
    // picker, which is returned for whoever wants to watch it.
    LivePicker* pick (int role);

    // Writes the theme file from the name field and the working colours and applies it; then the
    // close action runs. On failure a message box says so and the editor stays open.
    bool save();
    // Back to the remembered theme, then the close action.
    void cancel();

    // The card's top-left corner and size for this editor size and the current drag offset.
    juce::Rectangle<int> cardBounds() const;

    const juce::String& themeName() const noexcept { return name; }
    const std::array<juce::Colour, 8>& workingColours() const noexcept { return working; }
    Swatch& swatch (int role) { return *swatches[(size_t) role]; }
    juce::TextEditor& nameField() noexcept { return nameEditor; }
    juce::TextButton& saveButton() noexcept { return saveBtn; }
    juce::TextButton& cancelButton() noexcept { return cancelBtn; }
    juce::TextButton& folderButton() noexcept { return folderBtn; }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    // The name field keeps the text colour it had when the text went in; this recolours it.
    void lookAndFeelChanged() override;

private:
    void setWorkingColour (int role, juce::Colour colour);
    static void runClose (std::function<void()> close);  // a copy: the call may destroy this editor

    gratis::Prefs& prefs;
    juce::Point<int> dragOffset, dragOffsetAtStart;
    juce::String name;
    std::array<juce::Colour, 8> working;
    std::array<std::unique_ptr<Swatch>, 8> swatches;
    juce::TextEditor nameEditor;
    juce::TextButton saveBtn, cancelBtn, folderBtn;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};
} // namespace ui::tema
