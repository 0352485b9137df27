// The about box, the click area over the editor's title, the tips switch's tooltip window and the
// emblem, driven with mouse events synthesised through the windows' own peers on a virtual display.

#include "appearance/AboutBox.h"
#include "appearance/ClickZone.h"
#include "appearance/Emblem.h"
#include "appearance/TipsWindow.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{

void pump (int milliseconds)
{
    osvtest::pumpMessages (milliseconds);
}

// Runs the message loop until `done` holds, for at most `limitMs` (a bound that only catches a
// hang, since the tooltip window works from a timer); returns whether it came true.
template <typename Predicate>
bool pumpUntil (Predicate done, int limitMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pump (20);
    }
    return true;
}

// A press at `from` and a release at `to`, both in target's coordinates (the pointer moves there
// with the button held, as a drag does).
void pressAndRelease (juce::Component& target, juce::Point<int> from, juce::Point<int> to)
{
    const juce::ModifierKeys none;
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    osvtest::sendMouse (target, from, none);
    osvtest::sendMouse (target, from, left);
    osvtest::sendMouse (target, to, left);
    osvtest::sendMouse (target, to, none);
}

void click (juce::Component& target)
{
    const auto centre = target.getLocalBounds().getCentre();
    pressAndRelease (target, centre, centre);
}

// The about box while it is open (the one alert window on the desktop), else nullptr.
juce::AlertWindow* openAboutBox()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            return alert;
    return nullptr;
}

juce::TextButton* buttonLabelled (juce::Component& parent, const juce::String& label)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (button->getButtonText() == label)
                return button;
    return nullptr;
}

// A window on the desktop standing in for the editor: it owns the controls the tests point at.
class HostWindow final : public juce::Component
{
public:
    HostWindow()
    {
        setOpaque (true);
        setBounds (100, 100, 400, 200);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }

    // On the desktop, visible and focused, so that the process counts as the active application
    // (JUCE shows tooltips and keeps menus open only then).
    void show()
    {
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
        pump (100);
        toFront (true);
        pump (100);
    }
};

class AboutAndTips : public ::testing::Test
{
protected:
    void SetUp() override
    {
        osvtest::initialiseJuce();
        ASSERT_TRUE (osvtest::installXErrorHandler());
    }

    void TearDown() override
    {
        // Whatever a failed test left open must not leak into the next one.
        juce::PopupMenu::dismissAllActiveMenus();
        if (auto* alert = openAboutBox())
            alert->exitModalState (ui::tema::kResultadoCerrar);
        pump (50);
    }

    void openAbout (juce::Component& anchor, int* nuevoTemaCalls = nullptr, int* cambiadoCalls = nullptr)
    {
        ui::tema::acercaDe (osv::prefs(), ui::tema::kAcercaTitulo, ui::tema::acercaTexto(), anchor,
                            [nuevoTemaCalls] { if (nuevoTemaCalls != nullptr) ++*nuevoTemaCalls; },
                            [cambiadoCalls] { if (cambiadoCalls != nullptr) ++*cambiadoCalls; });
        pump (100);
    }
};

TEST_F (AboutAndTips, TipsOffHidesEveryTooltipButTheTipsButtons)
{
    struct Case
    {
        bool tipsOn;
        bool overTipsButton;
        bool tipShown;
    };
    const Case cases[] { { true, true, true }, { true, false, true }, { false, true, true }, { false, false, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("tips ") + (c.tipsOn ? "on" : "off") + ", over "
                      + (c.overTipsButton ? "the tips button" : "another control"));
        HostWindow window;
        juce::TextButton tipsButton ("TIPS"), other ("OTHER");
        tipsButton.setComponentID (ui::kTipsButtonId);
        tipsButton.setTooltip ("tips button");
        other.setTooltip ("other control");
        window.addAndMakeVisible (tipsButton);
        window.addAndMakeVisible (other);
        tipsButton.setBounds (20, 20, 100, 30);
        other.setBounds (20, 80, 100, 30);

        bool tipsOn = c.tipsOn;
        ui::TipsWindow tips (&window, [&tipsOn] { return tipsOn; }, 100);
        EXPECT_EQ (tips.getName(), "tooltip");
        window.show();
        ASSERT_TRUE (juce::Process::isForegroundProcess());

        auto& target = c.overTipsButton ? tipsButton : other;
        EXPECT_EQ (tips.getTipFor (target), c.tipShown ? target.getTooltip() : juce::String());

        // Hover: the tooltip window polls the mouse every 123 ms and shows a tip after 100 ms of
        // rest, so a tip that is due shows within a few polls.
        osvtest::sendMouse (target, target.getLocalBounds().getCentre(), {});
        if (c.tipShown)
            EXPECT_TRUE (pumpUntil ([&] { return tips.isVisible(); }));
        else
        {
            pump (700);
            EXPECT_FALSE (tips.isVisible());
        }

        osvtest::sendMouse (window, { 300, 180 }, {}); // off every control
        EXPECT_TRUE (pumpUntil ([&] { return ! tips.isVisible(); }));
    }
}

TEST_F (AboutAndTips, TipsSwitchIsReadEachTimeATipIsDue)
{
    HostWindow window;
    juce::TextButton other ("OTHER");
    other.setTooltip ("other control");
    window.addAndMakeVisible (other);
    other.setBounds (20, 80, 100, 30);

    bool tipsOn = false;
    ui::TipsWindow tips (&window, [&tipsOn] { return tipsOn; }, 100);
    window.show();

    osvtest::sendMouse (other, { 10, 10 }, {});
    pump (500);
    EXPECT_FALSE (tips.isVisible());

    // Switched on while the pointer rests on the control: the same window shows the tip.
    tipsOn = true;
    EXPECT_TRUE (pumpUntil ([&] { return tips.isVisible(); }));
}

TEST_F (AboutAndTips, ClickAreaOpensTheAboutBoxOnlyForAPressAndReleaseInside)
{
    struct Case
    {
        const char* name;
        juce::Point<int> press, release; // in the window's coordinates; the zone is (20, 20, 120, 30)
        bool opens;
    };
    const Case cases[] {
        { "press and release inside", { 40, 30 }, { 120, 40 }, true },
        { "press inside, release outside", { 40, 30 }, { 250, 150 }, false },
        { "press inside, release just right of it", { 40, 30 }, { 140, 30 }, false },
        { "press outside, release inside", { 250, 150 }, { 40, 30 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostWindow window;
        ui::ClickZone zone;
        window.addAndMakeVisible (zone);
        zone.setBounds (20, 20, 120, 30);
        zone.onClick = [this, &zone] { openAbout (zone); };
        window.show();
        EXPECT_EQ (zone.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

        pressAndRelease (window, c.press, c.release);
        pump (100);

        auto* about = openAboutBox();
        EXPECT_EQ (about != nullptr, c.opens);
        if (about != nullptr)
        {
            EXPECT_EQ (about->getName(), ui::tema::kAcercaTitulo);
            auto* close = buttonLabelled (*about, osv::tr ("Cerrar", "Close"));
            ASSERT_NE (close, nullptr);
            click (*close);
            pump (100);
            EXPECT_EQ (openAboutBox(), nullptr);
        }
    }
}

TEST_F (AboutAndTips, ThemesOpensTheThemesMenuOnlyWhileTheAnchorExists)
{
    for (const bool anchorClosed : { false, true })
    {
        SCOPED_TRACE (anchorClosed ? "anchor closed" : "anchor open");
        auto window = std::make_unique<HostWindow>();
        window->show();

        int nuevoTemaCalls = 0, cambiadoCalls = 0;
        openAbout (*window, &nuevoTemaCalls, &cambiadoCalls);
        auto* about = openAboutBox();
        ASSERT_NE (about, nullptr);
        auto* temas = buttonLabelled (*about, osv::tr ("Temas", "Themes"));
        ASSERT_NE (temas, nullptr);

        if (anchorClosed)
            window.reset(); // the editor is closed while the box stays open

        click (*temas);
        pump (200);

        EXPECT_EQ (openAboutBox(), nullptr);
        // Dismissing reports whether a menu was showing; a dismissed menu runs no action.
        EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), ! anchorClosed);
        pump (100);
        EXPECT_EQ (nuevoTemaCalls, 0);
        EXPECT_EQ (cambiadoCalls, 0);
    }
}

TEST_F (AboutAndTips, AboutBoxShowsTitleTextAndEmblem)
{
    HostWindow window;
    window.show();
    window.setTopLeftPosition (800, 600);  // away from the middle of the screen
    openAbout (window);
    auto* about = openAboutBox();
    ASSERT_NE (about, nullptr);
    EXPECT_EQ (about->getName(), "OSKAVERA 1.1.2");
    // Over the window it was opened from, not in the middle of the screen.
    EXPECT_LE (about->getScreenBounds().getCentre().getDistanceFrom (window.getScreenBounds().getCentre()), 2);

    const auto grab = about->createComponentSnapshot (about->getLocalBounds());
    juce::File (OSV_GRAB_DIR).getChildFile ("about.png").deleteFile();
    {
        juce::FileOutputStream out (juce::File (OSV_GRAB_DIR).getChildFile ("about.png"));
        juce::PNGImageFormat().writeImageToStream (grab, out);
    }

    // Fully covered pixels of the emblem carry its colour exactly.
    const juce::Image::BitmapData pixels (grab, juce::Image::BitmapData::readOnly);
    const auto emblemColour = juce::Colour (ui::kEmblemColour);
    int emblemPixels = 0;
    juce::Rectangle<int> where;
    for (int y = 0; y < grab.getHeight(); ++y)
        for (int x = 0; x < grab.getWidth(); ++x)
            if (pixels.getPixelColour (x, y).withAlpha (1.0f) == emblemColour)
            {
                ++emblemPixels;
                where = where.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : where.getUnion ({ x, y, 1, 1 });
            }

    // The ring alone covers several hundred pixels at the box's emblem size.
    EXPECT_GT (emblemPixels, 300);
    // Between the description and the buttons, centred across the box.
    auto* temas = buttonLabelled (*about, osv::tr ("Temas", "Themes"));
    ASSERT_NE (temas, nullptr);
    EXPECT_LT (where.getBottom(), temas->getY());
    EXPECT_NEAR (where.getCentreX(), about->getWidth() / 2, 3);
}

TEST_F (AboutAndTips, AboutBoxSpeaksTheInterfaceLanguage)
{
    struct Case
    {
        int language; // the cached "lang" value: 0 Spanish, 1 English
        const char* text;
        const char* themes;
        const char* close;
    };
    const Case cases[] {
        { 0,
          "Contenedor multibanda de Vallecorinto. Gratis.\n\nParte la se\xc3\xb1" "al en 2 a 5 bandas y pasa cada una por "
          "su propia cadena de hasta 8 plugins, con la latencia compensada entre bandas. Arrastra los cortes sobre el "
          "espectro.",
          "Temas", "Cerrar" },
        { 1,
          "Multiband container by Vallecorinto. Free.\n\nSplits the signal into 2 to 5 bands and runs each one through "
          "its own chain of up to 8 plugins, with latency compensated across bands. Drag the crossovers on the spectrum.",
          "Themes", "Close" },
    };

    HostWindow window;
    window.show();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.themes);
        osv::prefs().cachedLanguage.store (c.language);
        openAbout (window);
        auto* about = openAboutBox();
        ASSERT_NE (about, nullptr);
        // The alert window's accessible description is its title and message.
        EXPECT_EQ (about->getDescription(), "OSKAVERA 1.1.2. " + juce::String::fromUTF8 (c.text));
        auto* close = buttonLabelled (*about, c.close);
        ASSERT_NE (close, nullptr);
        EXPECT_NE (buttonLabelled (*about, c.themes), nullptr);
        click (*close);
        pump (100);
        EXPECT_EQ (openAboutBox(), nullptr);
    }
    osv::prefs().forgetCachedValues();
}

TEST (Emblem, EmbeddedSvgIsSquareAndOneColour)
{
    const auto emblem = ui::emblema();
    ASSERT_NE (emblem, nullptr);
    // Drawn into a square, every fully covered pixel has the emblem's one colour.
    constexpr int kSide = 128;
    juce::Image image (juce::Image::ARGB, kSide, kSide, true);
    {
        juce::Graphics g (image);
        ui::drawEmblem (g, emblem.get(), image.getBounds().toFloat());
    }
    int opaque = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (pixel.getAlpha() == 255)
            {
                ++opaque;
                EXPECT_EQ (pixel.getARGB(), ui::kEmblemColour) << "at " << x << ", " << y;
            }
        }
    EXPECT_GT (opaque, 1500);

    juce::File (OSV_GRAB_DIR).getChildFile ("emblem.png").deleteFile();
    juce::FileOutputStream out (juce::File (OSV_GRAB_DIR).getChildFile ("emblem.png"));
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace
