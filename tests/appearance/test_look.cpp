// The look-and-feels, the knob painter and the theme follower, checked on pixels: buttons, combo
// boxes, tooltips and knobs are drawn into images and read back where the drawing rules show; the
// follower runs in a window on the (virtual) display, driven by a timer on a running message loop.
// Every image is also saved under OSV_GRAB_DIR for a person to look at.

#include "appearance/KnobPainter.h"
#include "appearance/LookAndFeels.h"
#include "appearance/Palette.h"
#include "appearance/ThemeFollower.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <functional>
#include <tuple>
#include <vector>

namespace
{
constexpr int kTolerance = 3; // per 8-bit channel: rounding in blending and anti-aliasing

std::array<juce::Colour, 8> builtInPalette()
{
    std::array<juce::Colour, 8> colours;
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = juce::Colour (ui::kTurquesa[i]);
    return colours;
}

// A palette far from the built-in one, every role its own colour.
std::array<juce::Colour, 8> otherPalette()
{
    return { juce::Colour (0xff202060), juce::Colour (0xff302010), juce::Colour (0xff404858),
             juce::Colour (0xffe0a020), juce::Colour (0xff10c040), juce::Colour (0xfff0f0ff),
             juce::Colour (0xff906080), juce::Colour (0xff70a0a0) };
}

::testing::AssertionResult sameColour (juce::Colour actual, juce::Colour expected, int tolerance = kTolerance)
{
    const int differences[] = { actual.getAlpha() - expected.getAlpha(), actual.getRed() - expected.getRed(),
                                actual.getGreen() - expected.getGreen(), actual.getBlue() - expected.getBlue() };
    for (const int d : differences)
        if (std::abs (d) > tolerance)
            return ::testing::AssertionFailure() << "got " << actual.toString() << ", expected " << expected.toString();
    return ::testing::AssertionSuccess();
}

int distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getAlpha() - b.getAlpha()) + std::abs (a.getRed() - b.getRed())
         + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

// The pixel of area that differs most from reference: in a text, one fully covered by a glyph.
juce::Colour strongest (const juce::Image& image, juce::Rectangle<int> area, juce::Colour reference)
{
    juce::Colour best = reference;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (distance (image.getPixelAt (x, y), reference) > distance (best, reference))
                best = image.getPixelAt (x, y);
    return best;
}

// Saved four times enlarged, pixel for pixel, so that anti-aliasing can be seen.
void saveGrab (const juce::Image& image, const juce::String& name)
{
    constexpr int kEnlarge = 4;
    auto fileName = juce::String ("look_");
    for (const auto c : name)
        fileName << (juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : "_");
    const auto file = juce::File (OSV_GRAB_DIR).getChildFile (fileName + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (
        image.rescaled (image.getWidth() * kEnlarge, image.getHeight() * kEnlarge, juce::Graphics::lowResamplingQuality), out);
}

// An image of width x height, filled with background (transparent when it is), after draw.
juce::Image drawn (int width, int height, juce::Colour background, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        g.fillAll (background);
        draw (g);
    }
    return image;
}

struct ButtonSetUp
{
    juce::String text;
    bool clickingToggles = false;
    bool dot = false;
    bool on = false;
};

std::unique_ptr<juce::TextButton> makeButton (const ButtonSetUp& setUp, int width = 90, int height = 28)
{
    auto button = std::make_unique<juce::TextButton> (setUp.text);
    button->setSize (width, height);
    button->setClickingTogglesState (setUp.clickingToggles);
    if (setUp.dot)
        button->getProperties().set ("dot", true);
    button->setToggleState (setUp.on, juce::dontSendNotification);
    return button;
}

// Background and text of a button as its look-and-feel paints them, over ui::bg.
juce::Image drawButton (juce::LookAndFeel& lookAndFeel, juce::TextButton& button, bool highlighted, bool withText = true)
{
    return drawn (button.getWidth(), button.getHeight(), ui::bg, [&] (juce::Graphics& g) {
        lookAndFeel.drawButtonBackground (g, button, ui::panel2, highlighted, false);
        if (withText)
            lookAndFeel.drawButtonText (g, button, highlighted, false);
    });
}

// Left edge of a round toggle's dot, worked out from the font as the layout rule gives it.
float expectedDotLeft (const juce::TextButton& button, const juce::Font& font)
{
    const auto usable = std::min (font.getStringWidthFloat (button.getButtonText()),
                                  static_cast<float> (button.getWidth() - 20));
    return static_cast<float> (button.getWidth() / 2) - (usable + 12.0f) * 0.5f;
}

class Look : public ::testing::Test
{
protected:
    void SetUp() override
    {
        osvtest::initialiseJuce();
        ui::setPalette (builtInPalette());
    }
    void TearDown() override { ui::setPalette (builtInPalette()); }

    ui::TurquesaLookAndFeel turquesa;
    WarnLookAndFeel warning;
};
} // namespace

TEST_F (Look, ApplyColoursMapsThePaletteOntoTheColourIds)
{
    ui::setPalette (otherPalette());
    turquesa.applyColours();

    using namespace juce;
    const std::pair<int, Colour> expected[] = {
        { ResizableWindow::backgroundColourId, ui::bg },
        { TextButton::buttonColourId, ui::panel2 },
        { TextButton::textColourOffId, ui::text },
        { TextButton::textColourOnId, ui::text },
        { ComboBox::backgroundColourId, ui::panel2 },
        { ComboBox::textColourId, ui::text },
        { ComboBox::outlineColourId, Colours::transparentBlack },
        { ComboBox::arrowColourId, ui::textDim },
        { PopupMenu::backgroundColourId, ui::panel },
        { PopupMenu::textColourId, ui::text },
        { PopupMenu::highlightedBackgroundColourId, ui::panel2 },
        { PopupMenu::highlightedTextColourId, ui::accent },
        { TextEditor::backgroundColourId, ui::panel2 },
        { TextEditor::textColourId, ui::text },
        { TextEditor::outlineColourId, Colours::transparentBlack },
        { TextEditor::focusedOutlineColourId, ui::accent },
        { CaretComponent::caretColourId, ui::accent },
        { ScrollBar::thumbColourId, ui::panel2.brighter (0.2f) },
        { TooltipWindow::backgroundColourId, ui::panel2 },
        { TooltipWindow::textColourId, ui::text },
        { AlertWindow::backgroundColourId, ui::panel },
        { AlertWindow::textColourId, ui::text },
        { AlertWindow::outlineColourId, ui::panel2 },
        { Label::textColourId, ui::text },
    };
    for (const auto& [id, colour] : expected)
        EXPECT_EQ (turquesa.findColour (id), colour) << "colour id 0x" << String::toHexString (id);

    // A fresh look-and-feel starts from the palette of the moment; the warning one is the same.
    WarnLookAndFeel fresh;
    EXPECT_EQ (fresh.findColour (TextButton::buttonColourId), ui::panel2);
    EXPECT_EQ (fresh.findColour (PopupMenu::highlightedTextColourId), ui::accent);
}

TEST_F (Look, ButtonsAreLitOnlyWhenOnAndSwitchingThemselvesOrRound)
{
    struct Case
    {
        const char* name;
        ButtonSetUp setUp;
        bool highlighted;
        bool lit;
    };
    const Case cases[] = {
        { "switches itself, on", { "DELTA", true, false, true }, false, true },
        { "round toggle, on", { "?", false, true, true }, false, true },
        { "plain toggle, on", { "SOLO", false, false, true }, false, false },
        { "switches itself, off", { "DELTA", true, false, false }, false, false },
        { "plain, off, hovered", { "SOLO", false, false, false }, true, false },
        { "switches itself, on, hovered", { "DELTA", true, false, true }, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto button = makeButton (c.setUp);
        const auto image = drawButton (turquesa, *button, c.highlighted, false);

        auto plate = c.lit ? ui::panel2.interpolatedWith (ui::accent, 0.2f) : ui::panel2;
        if (c.highlighted)
            plate = plate.brighter (0.12f);
        const int middle = button->getHeight() / 2;

        EXPECT_TRUE (sameColour (image.getPixelAt (45, middle), plate));
        // The outline is the one-pixel line through column 1 (the plate starts there too).
        EXPECT_TRUE (sameColour (image.getPixelAt (1, middle),
                                 c.lit ? plate.overlaidWith (ui::accent.withAlpha (0.4f)) : plate));
        EXPECT_TRUE (sameColour (image.getPixelAt (0, middle), ui::bg)) << "the plate is inset by one pixel";
    }
}

TEST_F (Look, ButtonsPaintFromThePaletteOfTheMoment)
{
    // No applyColours() after the change: drawing must not depend on the colour ids.
    auto button = makeButton ({ "DELTA", true, false, true });
    ui::setPalette (otherPalette());
    const auto image = drawButton (turquesa, *button, false, false);
    EXPECT_TRUE (sameColour (image.getPixelAt (45, 14), ui::panel2.interpolatedWith (ui::accent, 0.2f)));
}

TEST_F (Look, SymbolButtonsGetTheLargerBoldFont)
{
    const std::pair<juce::String, float> cases[] = {
        { juce::String (juce::CharPointer_UTF8 ("\xc3\x97")), 15.0f },     // ×
        { juce::String (juce::CharPointer_UTF8 ("\xe2\x98\x85")), 15.0f }, // ★
        { "+", 15.0f },
        { "A", 11.0f },
        { "x", 11.0f },
        { juce::String (juce::CharPointer_UTF8 ("\xc3\xb1")), 11.0f },                  // ñ, whatever the locale
        { juce::String (juce::CharPointer_UTF8 ("\xc3\x89")), 11.0f },                  // É
        { "EN", 11.0f },
        { "BYPASS", 11.0f },
        { juce::String (juce::CharPointer_UTF8 ("\xc3\x97\xc3\x97")), 11.0f },
    };
    for (const auto& [text, height] : cases)
    {
        juce::TextButton button (text);
        const auto font = turquesa.getTextButtonFont (button, 28);
        EXPECT_FLOAT_EQ (font.getHeight(), height) << text;
        EXPECT_TRUE (font.isBold()) << text;
    }

    juce::ComboBox box;
    EXPECT_FLOAT_EQ (turquesa.getComboBoxFont (box).getHeight(), 12.0f);
    EXPECT_TRUE (turquesa.getComboBoxFont (box).isBold());
    EXPECT_FLOAT_EQ (turquesa.getPopupMenuFont().getHeight(), 13.0f);
    EXPECT_TRUE (turquesa.getPopupMenuFont().isBold());
}

TEST_F (Look, PlainButtonTextTakesItsColourPropertyAndDimsUnlessHighlighted)
{
    struct Case
    {
        const char* name;
        juce::var colourProperty; // void: no property
        bool highlighted;
        juce::Colour expected;
    };
    const Case cases[] = {
        { "warning colour, resting", ui::warn.toString(), false, ui::warn.withAlpha (0.85f) },
        { "warning colour, highlighted", ui::warn.toString(), true, ui::warn },
        { "warning colour with a 0x prefix", "0x" + ui::warn.toString(), false, ui::warn.withAlpha (0.85f) },
        { "no property", juce::var(), false, ui::text.withAlpha (0.85f) },
        { "no property, highlighted", juce::var(), true, ui::text },
        // A translucent colour gets alpha 0.85, not 0.85 of its own.
        { "translucent colour", "40ff6a4d", false, juce::Colour (0xffff6a4d).withAlpha (0.85f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto button = makeButton ({ "MMM" });
        if (! c.colourProperty.isVoid())
            button->getProperties().set ("colour", c.colourProperty);

        const auto image = drawButton (turquesa, *button, c.highlighted);
        saveGrab (image, juce::String ("plain_") + c.name);
        const auto plate = c.highlighted ? ui::panel2.brighter (0.12f) : ui::panel2;
        EXPECT_TRUE (sameColour (strongest (image, button->getLocalBounds().reduced (3), plate),
                                 plate.overlaidWith (c.expected)));
    }
}

TEST_F (Look, RoundToggleDrawsItsDotBeforeTheText)
{
    struct Case
    {
        const char* name;
        ButtonSetUp setUp;
        bool highlighted;
        juce::Colour dot;
        juce::Colour text;
    };
    const auto dotOff = ui::panel2.brighter (0.35f);
    const Case cases[] = {
        { "switches itself, on", { "DELTA", true, false, true }, false, ui::accent, ui::text },
        { "switches itself, off", { "DELTA", true, false, false }, false, dotOff, ui::text.withAlpha (0.8f) },
        { "switches itself, off, hovered", { "DELTA", true, false, false }, true, dotOff, ui::text },
        { "dot property, on", { "TIPS", false, true, true }, false, ui::accent, ui::text },
        // Too long for the button: the dot keeps its place at the left and the text is squeezed.
        { "long text", { "MUY LARGO PARA CABER", true, false, true }, false, ui::accent, ui::text },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto button = makeButton (c.setUp);
        const auto image = drawButton (turquesa, *button, c.highlighted);
        saveGrab (image, juce::String ("dot_") + c.name);

        const auto x0 = expectedDotLeft (*button, ui::bold (11.0f));
        const int textLeft = std::min (button->getWidth(), static_cast<int> (x0 + 12.0f));
        auto plate = c.setUp.on ? ui::panel2.interpolatedWith (ui::accent, 0.2f) : ui::panel2;
        if (c.highlighted)
            plate = plate.brighter (0.12f);

        // The pixel holding the dot's centre (height / 2) lies wholly inside the 6-pixel disc.
        EXPECT_TRUE (sameColour (image.getPixelAt (static_cast<int> (x0 + 3.0f), button->getHeight() / 2 - 1), c.dot));
        EXPECT_TRUE (sameColour (image.getPixelAt (static_cast<int> (x0) - 2, button->getHeight() / 2), plate))
            << "nothing left of the dot";

        // The text starts at x1, after the dot and its gap, and stays 4 pixels clear of the right edge.
        const juce::Rectangle<int> textArea (textLeft, 2, button->getWidth() - textLeft - 4, button->getHeight() - 4);
        EXPECT_TRUE (sameColour (strongest (image, textArea, plate), plate.overlaidWith (c.text)));
        int firstInk = -1;
        for (int x = static_cast<int> (x0) + 7; x < button->getWidth() && firstInk < 0; ++x)
            for (int y = 2; y < button->getHeight() - 2; ++y)
                if (distance (image.getPixelAt (x, y), plate) > 40)
                    firstInk = x;
        // (D, T and M start less than a pixel into their advance at this size)
        EXPECT_GE (firstInk, textLeft);
        EXPECT_LE (firstInk, textLeft + 1);
        // (rows clear of the outline's rounded corners)
        EXPECT_TRUE (sameColour (strongest (image, { button->getWidth() - 3, 6, 1, button->getHeight() - 12 }, plate), plate))
            << "text runs into the right margin";
    }
}

TEST_F (Look, WarningButtonLightsInTheWarningColour)
{
    struct Case
    {
        const char* name;
        ButtonSetUp setUp;
        bool highlighted;
    };
    const Case cases[] = {
        { "switches itself", { "BYPASS", true, false, true }, false },
        { "switches itself, hovered", { "BYPASS", true, false, true }, true },
        { "round toggle", { "BYPASS", false, true, true }, false },
        // Lit even though a Turquesa button in the same state would not be; it has no dot to cover.
        { "plain toggle", { "BYPASS", false, false, true }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto button = makeButton (c.setUp, 96);
        auto plate = ui::panel2.interpolatedWith (ui::warn, 0.2f);
        if (c.highlighted)
            plate = plate.brighter (0.12f);

        const auto background = drawButton (warning, *button, c.highlighted, false);
        EXPECT_TRUE (sameColour (background.getPixelAt (48, 14), plate));
        EXPECT_TRUE (sameColour (background.getPixelAt (1, 14), plate.overlaidWith (ui::warn.withAlpha (0.4f))));

        const auto image = drawButton (warning, *button, c.highlighted);
        saveGrab (image, juce::String ("warn_") + c.name);
        if (! c.setUp.clickingToggles && ! c.setUp.dot)
        {
            int warnPixels = 0;
            for (int y = 3; y < image.getHeight() - 3; ++y)
                for (int x = 3; x < image.getWidth() - 3; ++x)
                    warnPixels += distance (image.getPixelAt (x, y), ui::warn) < 80 ? 1 : 0;
            EXPECT_EQ (warnPixels, 0) << "a warning dot with no dot under it";
            continue;
        }

        // The warning dot covers the accent dot entirely, its rim included.
        const auto x0 = expectedDotLeft (*button, ui::bold (11.0f));
        const juce::Rectangle<int> dotArea (static_cast<int> (x0) - 1, 10, 9, 9);
        EXPECT_TRUE (sameColour (image.getPixelAt (static_cast<int> (x0 + 3.0f), 13), ui::warn));
        // Its area, summed from how far each pixel's red has gone from the plate to the warning colour
        // (the accent under it has less red than the plate), is that of a 7-pixel disc.
        float warnArea = 0.0f;
        for (int y = dotArea.getY(); y < dotArea.getBottom(); ++y)
            for (int x = dotArea.getX(); x < dotArea.getRight(); ++x)
                warnArea += juce::jlimit (0.0f, 1.0f, static_cast<float> (image.getPixelAt (x, y).getRed() - plate.getRed())
                                                          / static_cast<float> (ui::warn.getRed() - plate.getRed()));
        EXPECT_NEAR (warnArea, juce::MathConstants<float>::pi * 3.5f * 3.5f, 2.0f);
    }
}

TEST_F (Look, WarningButtonThatIsOffLooksLikeAnyOther)
{
    const ButtonSetUp setUps[] = { { "BYPASS", true, false, false }, { "BYPASS", false, true, false }, { "X", false, false, false } };
    for (const auto& setUp : setUps)
        for (const bool highlighted : { false, true })
        {
            SCOPED_TRACE (setUp.text + (highlighted ? " highlighted" : ""));
            auto button = makeButton (setUp);
            const auto expected = drawButton (turquesa, *button, highlighted);
            const auto actual = drawButton (warning, *button, highlighted);
            int differing = 0;
            for (int y = 0; y < expected.getHeight(); ++y)
                for (int x = 0; x < expected.getWidth(); ++x)
                    differing += expected.getPixelAt (x, y) != actual.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0);
        }
}

TEST_F (Look, ComboBoxIsAFlatPlateWithATriangle)
{
    juce::ComboBox box;
    box.setSize (136, 28);
    const auto image = drawn (136, 28, ui::bg, [&] (juce::Graphics& g) {
        turquesa.drawComboBox (g, 136, 28, false, 0, 0, 136, 28, box);
    });
    saveGrab (image, "combo");

    EXPECT_TRUE (sameColour (image.getPixelAt (1, 14), ui::panel2)) << "no outline";
    EXPECT_TRUE (sameColour (image.getPixelAt (134, 14), ui::panel2)) << "no outline";
    EXPECT_TRUE (sameColour (image.getPixelAt (0, 14), ui::bg));
    EXPECT_TRUE (sameColour (image.getPixelAt (60, 14), ui::panel2));
    // Triangle (w-16, h/2-2), (w-8, h/2-2), (w-12, h/2+3): solid near its top middle, absent below.
    EXPECT_TRUE (sameColour (image.getPixelAt (136 - 12, 13), ui::textDim));
    EXPECT_TRUE (sameColour (image.getPixelAt (136 - 12, 18), ui::panel2));
    EXPECT_TRUE (sameColour (image.getPixelAt (136 - 17, 13), ui::panel2));

    juce::Label label;
    label.setFont (juce::Font (20.0f));
    turquesa.positionComboBoxText (box, label);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (6, 0, 136 - 24, 28));
    EXPECT_EQ (label.getFont(), ui::bold (12.0f));
}

TEST_F (Look, TooltipFillsItsWholeAreaAndWritesFromTheLeft)
{
    // A tooltip of the size JUCE gives it: JUCE 7.0.5 measures the text in a bold font of the same
    // height, with line lengths balanced up to 400 pixels, and adds 14 pixels of width and 6 of height.
    // The regular text still fits inside, every line of it (long lines wrap to the measured width).
    struct Case
    {
        const char* name;
        juce::String tip;
        int lines;
    };
    const Case cases[] = {
        { "one line", "Enciende o apaga las ayudas", 1 },
        { "three lines",
          juce::String (juce::CharPointer_UTF8 ("C\xc3\xb3mo se parten las bandas\nCERO LATENCIA: sin retraso, con el giro de fase "
                                                "de un cruce normal\nFASE LINEAL: sin giro de fase, a cambio de 192 ms de latencia")),
          3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto size = turquesa.getTooltipBounds (c.tip, { 0, 0 }, { 0, 0, 1600, 1000 });
        const int width = size.getWidth(), height = size.getHeight();
        const auto image = drawn (width, height, juce::Colours::transparentBlack, [&] (juce::Graphics& g) {
            turquesa.drawTooltip (g, c.tip, width, height);
        });
        saveGrab (image, juce::String ("tooltip_") + c.name);

        for (const auto corner : { juce::Point<int> (0, 0), { width - 1, 0 }, { 0, height - 1 }, { width - 1, height - 1 } })
            EXPECT_TRUE (sameColour (image.getPixelAt (corner.x, corner.y), ui::panel2)) << "square corners, no outline";

        int firstInk = width, lastInk = -1, inkRows = 0, lineStarts = 0, topInk = -1, bottomInk = -1;
        bool previousRowInked = false;
        for (int y = 0; y < height; ++y)
        {
            bool rowInked = false;
            for (int x = 0; x < width; ++x)
                if (distance (image.getPixelAt (x, y), ui::panel2) > 40)
                {
                    firstInk = std::min (firstInk, x);
                    lastInk = std::max (lastInk, x);
                    rowInked = true;
                }
            inkRows += rowInked ? 1 : 0;
            if (rowInked)
            {
                topInk = topInk < 0 ? y : topInk;
                bottomInk = y;
            }
            lineStarts += rowInked && ! previousRowInked ? 1 : 0;
            previousRowInked = rowInked;
        }
        EXPECT_GE (firstInk, 8);
        EXPECT_LE (firstInk, 10);
        EXPECT_LT (lastInk, width - 8);
        EXPECT_GE (lineStarts, c.lines) << "every line drawn";
        EXPECT_GE (inkRows, 9 * lineStarts) << "lines drawn at full height";
        EXPECT_GT (topInk, 0) << "nothing cut off at the top";
        EXPECT_LT (bottomInk, height - 1) << "nothing cut off at the bottom";
        EXPECT_TRUE (sameColour (strongest (image, image.getBounds(), ui::panel2), ui::text));
    }
}

namespace
{
// A knob 60 pixels across in a 81 x 81 image (room for the tick marks), on transparent ground, so
// that alpha reads directly. Its centre is a pixel centre, so that a point on the diagonals or axes
// falls on the middle of a pixel. Colours far apart so that each part can be told from the others.
constexpr float kKnobSide = 60.0f;
const fam::KnobColours kKnobColours { juce::Colour (0xff404040), juce::Colour (0xffffffff), juce::Colour (0xff2060ff) };
const juce::Colour kArcColour (0xffff2000);

juce::Image drawKnob (float position, float reference, bool ticks, bool enabled)
{
    return drawn (81, 81, juce::Colours::transparentBlack, [&] (juce::Graphics& g) {
        fam::drawKnobIn (g, { 10.5f, 10.5f, kKnobSide, kKnobSide }, position, reference, kArcColour, kKnobColours,
                         ticks, enabled);
    });
}

// Where an angle (clockwise from twelve o'clock) at a radius lands, as the pixel that holds it.
juce::Point<int> knobPixel (float angleDegrees, float radius)
{
    const auto p = juce::Point<float> (40.5f, 40.5f).getPointOnCircumference (radius, juce::degreesToRadians (angleDegrees));
    return { static_cast<int> (std::floor (p.x)), static_cast<int> (std::floor (p.y)) };
}

int arcPixels (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            count += (c.getAlpha() > 60 && c.getRed() > 150 && c.getGreen() < 90 && c.getBlue() < 90) ? 1 : 0;
        }
    return count;
}
} // namespace

TEST_F (Look, KnobAtItsReferenceShowsTheReferenceDotAndNoArc)
{
    const auto image = drawKnob (0.5f, 0.5f, true, true);
    saveGrab (image, "knob_at_reference");
    EXPECT_EQ (arcPixels (image), 0);

    // Reference 0.5 is at twelve o'clock, on the track (radius 30); the dot is 0.7 of the 3.3-pixel
    // track wide, over the track colour.
    const auto top = knobPixel (0.0f, 30.0f);
    EXPECT_TRUE (sameColour (image.getPixelAt (top.x, top.y), kKnobColours.marks, 40));

    // The same knob moved off its reference does draw the arc, between the two positions only.
    const auto moved = drawKnob (0.75f, 0.5f, true, true);
    saveGrab (moved, "knob_moved");
    EXPECT_GT (arcPixels (moved), 20);
    const auto onArc = knobPixel (30.0f, 30.0f);
    EXPECT_TRUE (sameColour (moved.getPixelAt (onArc.x, onArc.y), kArcColour, 40));
    const auto beforeReference = knobPixel (-60.0f, 30.0f);
    EXPECT_TRUE (sameColour (moved.getPixelAt (beforeReference.x, beforeReference.y),
                             kKnobColours.body.brighter (0.08f), 10));

    // Arcs shorter than 0.01 rad are left out (a stroke that short would still show its round caps).
    constexpr float kSweepRadians = 4.7123895f;
    EXPECT_EQ (arcPixels (drawKnob (0.5f + 0.008f / kSweepRadians, 0.5f, false, true)), 0);
    EXPECT_GT (arcPixels (drawKnob (0.5f + 0.012f / kSweepRadians, 0.5f, false, true)), 0);

    // Without a reference the arc starts at the beginning of the sweep and no dot is drawn.
    const auto noReference = drawKnob (0.5f, -1.0f, false, true);
    const auto start = knobPixel (240.0f, 30.0f);
    EXPECT_TRUE (sameColour (noReference.getPixelAt (start.x, start.y), kArcColour, 40));
    EXPECT_TRUE (sameColour (noReference.getPixelAt (top.x, top.y), kArcColour, 40));
}

TEST_F (Look, KnobPartsSitWhereTheGeometrySays)
{
    const auto image = drawKnob (0.0f, -1.0f, true, true);
    saveGrab (image, "knob_parts");

    // Cap (radius 0.69 r = 20.7) in the body colour, the pointer along 225 degrees from 5.2 to 19.0.
    EXPECT_TRUE (sameColour (image.getPixelAt (40 + 10, 40), kKnobColours.body, 6));
    const auto onPointer = knobPixel (225.0f, 12.0f);
    EXPECT_TRUE (sameColour (image.getPixelAt (onPointer.x, onPointer.y), kKnobColours.pointer, 6));
    // The track at three o'clock, brighter than the body.
    const auto track = knobPixel (90.0f, 30.0f);
    EXPECT_TRUE (sameColour (image.getPixelAt (track.x, track.y), kKnobColours.body.brighter (0.08f), 6));
    // Tick marks every 27 degrees on radius 34.5, at alpha 0.7; nothing in the gap at the bottom.
    for (int k = 0; k <= 10; ++k)
    {
        const auto tick = knobPixel (225.0f + 27.0f * static_cast<float> (k), 34.5f);
        const auto pixel = image.getPixelAt (tick.x, tick.y);
        EXPECT_GT (pixel.getAlpha(), 60) << "tick " << k;
        EXPECT_LE (pixel.getAlpha(), 180) << "tick " << k;
    }
    const auto gap = knobPixel (180.0f, 34.5f);
    EXPECT_EQ (image.getPixelAt (gap.x, gap.y).getAlpha(), 0);
    const auto noTicks = drawKnob (0.0f, -1.0f, false, true);
    const auto tick0 = knobPixel (225.0f, 34.5f);
    EXPECT_EQ (noTicks.getPixelAt (tick0.x, tick0.y).getAlpha(), 0);
}

TEST_F (Look, DisabledKnobIsDrawnAtThirtyPercentAlpha)
{
    // Position 2/3 puts the pointer on the diagonal towards half past one, through pixel centres.
    const float position = 2.0f / 3.0f;
    const auto enabled = drawKnob (position, 0.5f, true, true);
    const auto disabled = drawKnob (position, 0.5f, true, false);
    saveGrab (disabled, "knob_disabled");

    // Pixels wholly covered by the layers named, bottom first: each layer at 30 % of its alpha.
    const auto track = kKnobColours.body.brighter (0.08f);
    const std::tuple<const char*, juce::Point<int>, std::vector<juce::Colour>> points[] = {
        { "cap", { 48, 48 }, { kKnobColours.body } },
        { "track", knobPixel (270.0f, 30.0f), { track } },
        { "value arc over the track", knobPixel (25.0f, 30.0f), { track, kArcColour } },
        { "pointer over the cap", knobPixel (45.0f, 12.0f), { kKnobColours.body, kKnobColours.pointer } },
    };
    for (const auto& [name, at, layers] : points)
    {
        auto full = juce::Colours::transparentBlack, faded = juce::Colours::transparentBlack;
        for (const auto& layer : layers)
        {
            full = full.overlaidWith (layer);
            faded = faded.overlaidWith (layer.withMultipliedAlpha (0.3f));
        }
        EXPECT_TRUE (sameColour (enabled.getPixelAt (at.x, at.y), full, 6)) << name;
        EXPECT_TRUE (sameColour (disabled.getPixelAt (at.x, at.y), faded, 6)) << name;
    }

    // Tick marks (alpha 0.7, partly covering their pixels) keep their colour at 30 % of the alpha.
    for (int k = 0; k <= 10; ++k)
    {
        const auto tick = knobPixel (225.0f + 27.0f * static_cast<float> (k), 34.5f);
        const auto full = enabled.getPixelAt (tick.x, tick.y);
        const auto faded = disabled.getPixelAt (tick.x, tick.y);
        EXPECT_NEAR (faded.getAlpha(), 0.3 * full.getAlpha(), 3.0) << "tick " << k;
        EXPECT_TRUE (sameColour (faded.withAlpha (1.0f), full.withAlpha (1.0f), 12)) << "tick " << k;
    }
}

namespace
{

// A stand-in for an editor: its timer polls the follower, its child counts look-and-feel changes,
// its paint uses the look-and-feel's colours and reports what it used.
class FollowingWindow final : public juce::Component, private juce::Timer
{
public:
    struct Child final : juce::Component
    {
        int lookAndFeelChanges = 0;
        void lookAndFeelChanged() override { ++lookAndFeelChanges; }
    };

    FollowingWindow()
    {
        setLookAndFeel (&turquesa);
        addAndMakeVisible (child);
        setBounds (40, 40, 200, 120);
        child.setBounds (10, 10, 50, 50);
    }
    ~FollowingWindow() override
    {
        stopTimer();
        setLookAndFeel (nullptr);
    }

    void start() { startTimer (33); }

    void paint (juce::Graphics& g) override
    {
        painted = findColour (juce::ResizableWindow::backgroundColourId);
        ++paints;
        g.fillAll (painted);
    }

    ui::TurquesaLookAndFeel turquesa;
    WarnLookAndFeel warning;
    Child child;
    int ticks = 0, refreshedAtTick = -1, refreshes = 0, ownColourUpdates = 0, paints = 0;
    juce::Colour painted;
    ui::ThemeFollower follower { *this, { &turquesa, &warning }, [this] { ++ownColourUpdates; } };

private:
    void timerCallback() override
    {
        ++ticks;
        if (follower.poll())
        {
            refreshedAtTick = ticks;
            ++refreshes;
        }
    }
};

// Runs the message loop until done() or the bound (which only catches a hang) runs out.
bool runUntil (const std::function<bool()>& done, int boundMilliseconds = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (boundMilliseconds);
    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return done();
}
} // namespace

TEST_F (Look, PaletteChangeReachesAnOpenWindowOnTheNextTick)
{
    osvtest::installXErrorHandler();
    FollowingWindow window;
    window.setVisible (true);
    window.addToDesktop (0);
    window.start();

    // The first tick applies the palette the window opened with, once.
    ASSERT_TRUE (runUntil ([&] { return window.ticks >= 3 && window.paints > 0; }));
    EXPECT_EQ (window.refreshedAtTick, 1);
    EXPECT_EQ (window.refreshes, 1);
    const int childChangesBefore = window.child.lookAndFeelChanges;

    // Between two ticks (the loop is not running) a theme is applied the way the theme code does it.
    const int ticksAtChange = window.ticks;
    ui::setPalette (otherPalette());
    ++ui::tema::generacion();
    const int paintsAtChange = window.paints;

    ASSERT_TRUE (runUntil ([&] { return window.refreshes == 2; }));
    EXPECT_EQ (window.refreshedAtTick, ticksAtChange + 1);
    EXPECT_EQ (window.follower.appliedGeneration(), ui::tema::generacion().load());
    EXPECT_EQ (window.turquesa.findColour (juce::TextButton::buttonColourId), ui::panel2);
    EXPECT_EQ (window.warning.findColour (juce::TextButton::buttonColourId), ui::panel2);
    EXPECT_EQ (window.ownColourUpdates, 2);
    EXPECT_GT (window.child.lookAndFeelChanges, childChangesBefore);

    // The repaint it asked for shows the new background.
    ASSERT_TRUE (runUntil ([&] { return window.paints > paintsAtChange; }));
    EXPECT_EQ (window.painted, ui::bg);

    // Further ticks with no change do nothing.
    const int ticksAfter = window.ticks;
    ASSERT_TRUE (runUntil ([&] { return window.ticks >= ticksAfter + 3; }));
    EXPECT_EQ (window.refreshes, 2);

    // A preview writes the palette without the counter: refresh() applies it at once.
    ui::setPalette (builtInPalette());
    window.follower.refresh();
    EXPECT_EQ (window.turquesa.findColour (juce::TextButton::buttonColourId), ui::panel2);
    EXPECT_EQ (window.ownColourUpdates, 3);
    ASSERT_TRUE (runUntil ([&] { return window.ticks >= ticksAfter + 6; }));
    EXPECT_EQ (window.refreshes, 2) << "a refresh remembers the generation it applied";

    window.removeFromDesktop();
}
