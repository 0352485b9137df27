#pragma once
// The two look-and-feels of every window: ui::TurquesaLookAndFeel maps the palette onto JUCE's colour
// ids and draws buttons, combo boxes and tooltips flat and dark; WarnLookAndFeel is its variant for a
// button that warns while it is on (the global BYPASS). Neither holds data of its own: every drawing
// call reads the palette globals afresh, and only the colour ids (applyColours) have to be set again
// after a palette change. Message thread only.
//
// Button properties read while drawing (the button's owner sets them in getProperties()):
//   "dot"    bool, default false: draw the button as a round toggle (a dot before the text), and lit
//            while its toggle state is on, even when a click does not toggle it.
//   "colour" text with a hexadecimal ARGB value, read as juce::Colour::fromString reads it; the text
//            colour of a plain button (default ui::text).

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
class TurquesaLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TurquesaLookAndFeel();

    // Sets the JUCE colour ids from the current palette. Call again after every palette change.
    void applyColours();

    // Overrides, in the order of the base's virtual table.
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    // Bold 15 for a one-character symbol ("×", "★"), bold 11 for a letter or any longer text.
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    // Menus open inside the nearest keyboard focus container around their target (the plug-in's editor)
    // rather than as windows of their own, which would take the X input focus from the host.
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options& options) override;
};
} // namespace ui

// Same as the Turquesa look-and-feel while the button is off; while it is on, the button is lit in the
// warning colour (whatever "dot" says), and a round toggle's dot is covered by a slightly larger
// warning dot.
class WarnLookAndFeel : public ui::TurquesaLookAndFeel
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
};
