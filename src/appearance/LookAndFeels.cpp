#include "appearance/LookAndFeels.h"

#include "appearance/Palette.h"

#include <algorithm>
#include <utility>

#include <locale.h>
#include <wctype.h>

namespace
{
constexpr float kCornerRadius = 4.0f;
constexpr float kLitTowardsColour = 0.2f;     // how far a lit button's plate leans to its colour
constexpr float kHoverBrighter = 0.12f;
constexpr float kOutlineAlpha = 0.4f;
constexpr float kPlainTextAlpha = 0.85f;      // plain button text while the mouse is elsewhere
constexpr float kDotOffTextAlpha = 0.8f;
constexpr float kDotOffBrighter = 0.35f;      // the dot of a switched-off round toggle
constexpr int kDotSize = 6;
constexpr int kDotToText = 12;                // from the dot's left edge to the text's
constexpr int kDotMargin = 14;                // room kept beside the text in a narrow round toggle
constexpr int kTextRightMargin = 4;
constexpr float kDotMinHorizontalScale = 0.7f;

// Whether a character is a letter in any script. JUCE's isLetter asks the C library under the process
// locale, which in a host that never set one (the "C" locale) knows only ASCII letters and would
// take "ñ" or "É" for a symbol; the built-in UTF-8 locale of the C library classifies all of Unicode.
bool isLetter (juce::juce_wchar character)
{
    static const locale_t unicode = newlocale (LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t> (nullptr));
    if (unicode == static_cast<locale_t> (nullptr))
        return juce::CharacterFunctions::isLetter (character);
    return iswalpha_l (static_cast<wint_t> (character), unicode) != 0;
}

bool isDotButton (const juce::Button& button)
{
    return button.getClickingTogglesState() || static_cast<bool> (button.getProperties()["dot"]);
}

// The plate of every button: the rounded rectangle inset by one pixel, and for a lit button its
// outline in the lighting colour.
void paintPlate (juce::Graphics& g, const juce::Button& button, juce::Colour lightColour, bool lit, bool hot)
{
    auto base = lit ? ui::panel2.interpolatedWith (lightColour, kLitTowardsColour) : ui::panel2;
    if (hot)
        base = base.brighter (kHoverBrighter);

    const auto width = static_cast<float> (button.getWidth());
    const auto height = static_cast<float> (button.getHeight());

    g.setColour (base);
    g.fillRoundedRectangle (1.0f, 1.0f, std::max (0.0f, width - 2.0f), std::max (0.0f, height - 2.0f),
                            kCornerRadius);

    if (lit)
    {
        g.setColour (lightColour.withAlpha (kOutlineAlpha));
        g.drawRoundedRectangle (1.5f, 1.5f, std::max (0.0f, width - 3.0f), std::max (0.0f, height - 3.0f),
                                kCornerRadius, 1.0f);
    }
}

// Left edge of a round toggle's dot: the dot and the text (as much of it as fits) centred together.
float dotLeft (const juce::TextButton& button, const juce::Font& font)
{
    const auto textWidth = font.getStringWidthFloat (button.getButtonText());
    const auto usable = std::min (textWidth, static_cast<float> (button.getWidth() - kDotSize - kDotMargin));
    return static_cast<float> (button.getWidth() / 2) - (usable + static_cast<float> (kDotToText)) * 0.5f;
}

float dotTop (const juce::Button& button)
{
    return static_cast<float> (button.getHeight()) * 0.5f - static_cast<float> (kDotSize) * 0.5f;
}
} // namespace

namespace ui
{
TurquesaLookAndFeel::TurquesaLookAndFeel()
{
    applyColours();
}

void TurquesaLookAndFeel::applyColours()
{
    using namespace juce;

    const std::pair<int, Colour> colours[] {
        { ResizableWindow::backgroundColourId, bg },
        { TextButton::buttonColourId, panel2 },
        { TextButton::textColourOffId, text },
        { TextButton::textColourOnId, text },
        { ComboBox::backgroundColourId, panel2 },
        { ComboBox::textColourId, text },
        { ComboBox::outlineColourId, Colours::transparentBlack },
        { ComboBox::arrowColourId, textDim },
        { PopupMenu::backgroundColourId, panel },
        { PopupMenu::textColourId, text },
        { PopupMenu::highlightedBackgroundColourId, panel2 },
        { PopupMenu::highlightedTextColourId, accent },
        { TextEditor::backgroundColourId, panel2 },
        { TextEditor::textColourId, text },
        { TextEditor::outlineColourId, Colours::transparentBlack },
        { TextEditor::focusedOutlineColourId, accent },
        { CaretComponent::caretColourId, accent },
        { ScrollBar::thumbColourId, panel2.brighter (0.2f) },
        { TooltipWindow::backgroundColourId, panel2 },
        { TooltipWindow::textColourId, text },
        { AlertWindow::backgroundColourId, panel },
        { AlertWindow::textColourId, text },
        { AlertWindow::outlineColourId, panel2 },
        { Label::textColourId, text },
    };

    for (const auto& [id, colour] : colours)
        setColour (id, colour);
}

void TurquesaLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // A toggle that is on but neither switches itself nor is a round toggle stays unlit: its toggle
    // state means something else to its owner.
    const bool lit = button.getToggleState() && isDotButton (button);
    paintPlate (g, button, accent, lit, shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown);
}

juce::Font TurquesaLookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    const auto label = button.getButtonText();
    const bool symbol = label.length() == 1 && ! isLetter (label[0]);
    return bold (symbol ? 15.0f : 11.0f);
}

void TurquesaLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                          bool shouldDrawButtonAsHighlighted, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);

    if (! isDotButton (button))
    {
        const auto& properties = button.getProperties();
        auto colour = properties.contains ("colour") ? juce::Colour::fromString (properties["colour"].toString())
                                                     : text;
        if (! shouldDrawButtonAsHighlighted)
            colour = colour.withAlpha (kPlainTextAlpha);

        g.setColour (colour);
        g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
        return;
    }

    const int width = button.getWidth();
    const bool on = button.getToggleState();
    const auto x0 = dotLeft (button, font);

    g.setColour (on ? accent : panel2.brighter (kDotOffBrighter));
    g.fillEllipse (x0, dotTop (button), static_cast<float> (kDotSize), static_cast<float> (kDotSize));

    const int textLeft = std::min (width, static_cast<int> (x0 + static_cast<float> (kDotToText)));
    g.setColour (on || shouldDrawButtonAsHighlighted ? text : text.withAlpha (kDotOffTextAlpha));
    g.drawFittedText (button.getButtonText(), textLeft, 0, std::max (0, width - textLeft - kTextRightMargin),
                      button.getHeight(), juce::Justification::centredLeft, 1, kDotMinHorizontalScale);
}

juce::Font TurquesaLookAndFeel::getPopupMenuFont()
{
    return bold (13.0f);
}

void TurquesaLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                        juce::ComboBox&)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);

    g.setColour (panel2);
    g.fillRoundedRectangle (1.0f, 1.0f, std::max (0.0f, w - 2.0f), std::max (0.0f, h - 2.0f), kCornerRadius);

    juce::Path arrow;
    arrow.addTriangle (w - 16.0f, h * 0.5f - 2.0f, w - 8.0f, h * 0.5f - 2.0f, w - 12.0f, h * 0.5f + 3.0f);
    g.setColour (textDim);
    g.fillPath (arrow);
}

juce::Font TurquesaLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return bold (12.0f);
}

void TurquesaLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (6, 0, box.getWidth() - 24, box.getHeight());
    label.setFont (getComboBoxFont (box)); // Label::setFont repaints only when the font differs
}

void TurquesaLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& tip, int width, int height)
{
    g.fillAll (panel2);
    g.setColour (text);
    g.setFont (juce::Font (13.0f));
    g.drawFittedText (tip, 8, 4, width - 16, height - 8, juce::Justification::centredLeft, 4);
}

juce::Component* TurquesaLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    if (auto* parent = options.getParentComponent())
        return parent;
    for (auto* c = options.getTargetComponent(); c != nullptr; c = c->getParentComponent())
        if (c->isKeyboardFocusContainer())
            return c;
    return nullptr;
}
} // namespace ui

void WarnLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                            const juce::Colour& backgroundColour,
                                            bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    if (! button.getToggleState())
    {
        TurquesaLookAndFeel::drawButtonBackground (g, button, backgroundColour, shouldDrawButtonAsHighlighted,
                                                   shouldDrawButtonAsDown);
        return;
    }

    paintPlate (g, button, ui::warn, true, shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown);
}

void WarnLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    TurquesaLookAndFeel::drawButtonText (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    // Only a round toggle has a dot to cover.
    if (! button.getToggleState() || ! isDotButton (button))
        return;

    // Half a pixel larger all round than the accent dot underneath, so that none of it shows.
    constexpr float kCoverSize = static_cast<float> (kDotSize) + 1.0f;
    const auto x0 = dotLeft (button, getTextButtonFont (button, button.getHeight()));
    g.setColour (ui::warn);
    g.fillEllipse (x0 - 0.5f, dotTop (button) - 0.5f, kCoverSize, kCoverSize);
}
