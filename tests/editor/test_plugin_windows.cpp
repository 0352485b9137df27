// The windows of hosted plug-ins, on a real (virtual) X display: one window per slot with the
// plug-in's own editor (or JUCE's generic one), titled after the plug-in and its band; positions kept
// per slot in the processor across closing the window and closing the whole table (the editor);
// windows that follow their plug-in when slots are reordered and close when it leaves the band.
// The slot edits go through the processor's real osv::Host; a timer plays the editor's part and
// reconciles every 200 ms. A grab of the screen with the fixture's own editor open is kept in
// OSV_GRAB_DIR.

#include "editor/PluginWindow.h"

#include "appearance/Palette.h"
#include "prefs/Prefs.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using osv::PluginWindow;
using osv::PluginWindows;

constexpr int kReconcileMs = 200;                // the editor's every sixth 33 ms tick
constexpr int kFollowMs = kReconcileMs + 50;     // a reconciliation has surely run by then
const juce::Colour kViewColour (0xff3050a0);     // what OsvWithEditor's own window is filled with

void useEnglish (bool english)
{
    if (osv::prefs().langEn() != english)
        osv::prefs().toggleLanguage();
}

int pixelsOf (const juce::Image& shot, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    const juce::Image::BitmapData pixels (shot, juce::Image::BitmapData::readOnly);
    for (int y = juce::jmax (0, area.getY()); y < juce::jmin (shot.getHeight(), area.getBottom()); ++y)
        for (int x = juce::jmax (0, area.getX()); x < juce::jmin (shot.getWidth(), area.getRight()); ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            if (std::abs (c.getRed() - colour.getRed()) <= 2 && std::abs (c.getGreen() - colour.getGreen()) <= 2
                && std::abs (c.getBlue() - colour.getBlue()) <= 2)
                ++count;
        }
    return count;
}

// A processor with 3 bands, a table of windows as the editor keeps it, and the editor's reconciling
// timer.
class PluginWindowsTest : public ::testing::Test, private juce::Timer
{
protected:
    void SetUp() override
    {
        osvtest::initialiseJuce();
        ASSERT_TRUE (osvtest::installXErrorHandler());
        useEnglish (true);
        processor = std::make_unique<OskaveraAudioProcessor>();
        setBands (3);
        windows = std::make_unique<PluginWindows> (*processor);
        startTimer (kReconcileMs);
    }

    void TearDown() override
    {
        stopTimer();
        windows.reset();
        processor.reset();
        osvtest::pumpMessages (20);
        useEnglish (true);
    }

    void setBands (int n)
    {
        auto* parameter = processor->parameters.getParameter ("bands");
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) (n - 2)));
        osvtest::pumpMessages (30);
    }

    juce::AudioPluginInstance* load (const char* fixture, int band, int slot)
    {
        juce::String error;
        auto instance = osvtest::loadPlugin (osvtest::fixture (fixture), 48000.0, 512, &error);
        EXPECT_NE (instance, nullptr) << error;
        auto* raw = instance.get();
        EXPECT_TRUE (processor->host.load (band, slot, std::move (instance), error)) << error;
        return raw;
    }

    // The editor closed and opened again: a new table for the same processor.
    void reopenEditor()
    {
        windows = std::make_unique<PluginWindows> (*processor);
    }

    juce::Point<int> remembered (int band, int slot) const { return processor->windowPos[band][slot]; }

    std::unique_ptr<OskaveraAudioProcessor> processor;
    std::unique_ptr<PluginWindows> windows;

private:
    void timerCallback() override
    {
        if (windows != nullptr)
            windows->reconcile();
    }
};

//==============================================================================
TEST_F (PluginWindowsTest, OwnEditorOpensOnceInACentredWindowTitledByPluginAndBand)
{
    auto* plugin = load ("OsvWithEditor", 1, 2);
    const int desktopBefore = juce::Desktop::getInstance().getNumComponents();

    windows->open (1, 2);
    auto* window = windows->at (1, 2);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "OsvWithEditor - OSKAVERA MIDS");
    EXPECT_EQ (window->instance.get(), plugin);
    EXPECT_EQ (window->getContentComponent(), plugin->getActiveEditor()) << "the plug-in's own editor";
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getContentComponent()), nullptr);
    EXPECT_EQ (window->getContentComponent()->getWidth(), 300);
    EXPECT_EQ (window->getContentComponent()->getHeight(), 200);
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_FALSE (window->isResizable()) << "the fixture's view cannot resize";
    EXPECT_EQ (window->getBackgroundColour(), ui::bg);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopBefore + 1);

    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_LE (window->getScreenBounds().getCentre().getDistanceFrom (screen.getCentre()), 1)
        << "no remembered position: centred";

    // Clicking the slot again brings the same window forward.
    windows->open (1, 2);
    EXPECT_EQ (windows->at (1, 2), window);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopBefore + 1);

    osvtest::pumpMessages (400);
    const auto area = window->getContentComponent()->getScreenBounds();
    EXPECT_EQ (pixelsOf (osvtest::grabScreen (juce::File (OSV_GRAB_DIR), "plugin_window_own_editor"), area, kViewColour), 300 * 200)
        << "the plug-in's own X window fills the window's content";

    // Another band and the other language give another title; the band count changes the role.
    useEnglish (false);
    load ("OsvWithEditor", 0, 0);
    windows->open (0, 0);
    ASSERT_NE (windows->at (0, 0), nullptr);
    EXPECT_EQ (windows->at (0, 0)->getName(), "OsvWithEditor - OSKAVERA BAJOS");
    setBands (5);
    load ("OsvGain", 1, 3);
    windows->open (1, 3);
    ASSERT_NE (windows->at (1, 3), nullptr);
    EXPECT_EQ (windows->at (1, 3)->getName(), "OsvGain - OSKAVERA MEDIOS BAJOS");

    // A title once stayed in the language and band name it was opened with.
    useEnglish (true);
    windows->reconcile();
    EXPECT_EQ (windows->at (0, 0)->getName(), "OsvWithEditor - OSKAVERA LOWS");
    EXPECT_EQ (windows->at (1, 3)->getName(), "OsvGain - OSKAVERA LOW MIDS");
    setBands (3);
    windows->reconcile();
    EXPECT_EQ (windows->at (1, 3)->getName(), "OsvGain - OSKAVERA MIDS");
}

TEST_F (PluginWindowsTest, PluginWithoutEditorGetsTheGenericOneAndEmptySlotsOpenNothing)
{
    auto* plugin = load ("OsvGain", 0, 0);
    windows->open (0, 0);
    auto* window = windows->at (0, 0);
    ASSERT_NE (window, nullptr);
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getContentComponent()), nullptr);
    EXPECT_EQ (window->getName(), "OsvGain - OSKAVERA LOWS");
    EXPECT_EQ (window->instance.get(), plugin);
    osvtest::pumpMessages (300);
    const auto area = window->getScreenBounds();
    EXPECT_LT (pixelsOf (osvtest::grabScreen (juce::File (OSV_GRAB_DIR), "plugin_window_generic"), area, juce::Colours::black), area.getWidth() * area.getHeight() / 2)
        << "the generic editor is drawn on the screen";

    const int desktopBefore = juce::Desktop::getInstance().getNumComponents();
    windows->open (0, 1);   // empty
    windows->open (5, 0);   // no such band
    windows->open (0, 8);   // no such slot
    EXPECT_EQ (windows->at (0, 1), nullptr);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopBefore);
}

TEST_F (PluginWindowsTest, PositionsAreRememberedPerSlotAcrossClosingTheWindowAndTheEditor)
{
    auto* first = load ("OsvWithEditor", 0, 0);
    load ("OsvGain", 0, 1);
    windows->open (0, 0);
    windows->open (0, 1);
    ASSERT_NE (windows->at (0, 0), nullptr);
    ASSERT_NE (windows->at (0, 1), nullptr);
    windows->at (0, 0)->setTopLeftPosition (100, 120);
    windows->at (0, 1)->setTopLeftPosition (700, 300);

    // The close button only posts; the window goes when the message is delivered.
    windows->at (0, 0)->closeButtonPressed();
    EXPECT_NE (windows->at (0, 0), nullptr);
    osvtest::pumpMessages (50);
    EXPECT_EQ (windows->at (0, 0), nullptr);
    EXPECT_EQ (first->getActiveEditor(), nullptr) << "closing the window deletes the plug-in's editor";
    EXPECT_EQ (remembered (0, 0), juce::Point<int> (100, 120));
    EXPECT_EQ (remembered (0, 1), juce::Point<int>()) << "still open";
    EXPECT_NE (windows->at (0, 1), nullptr);

    // Closing the editor closes every window and remembers where each was.
    reopenEditor();
    EXPECT_EQ (remembered (0, 1), juce::Point<int> (700, 300));
    EXPECT_EQ (windows->at (0, 0), nullptr);
    EXPECT_EQ (windows->at (0, 1), nullptr);

    windows->open (0, 0);
    windows->open (0, 1);
    ASSERT_NE (windows->at (0, 0), nullptr);
    ASSERT_NE (windows->at (0, 1), nullptr);
    EXPECT_EQ (windows->at (0, 0)->getScreenPosition(), juce::Point<int> (100, 120));
    EXPECT_EQ (windows->at (0, 1)->getScreenPosition(), juce::Point<int> (700, 300));

    // A close press whose message arrives after the editor has gone does nothing.
    windows->at (0, 0)->setTopLeftPosition (140, 160);
    windows->at (0, 0)->closeButtonPressed();
    windows.reset();
    EXPECT_EQ (remembered (0, 0), juce::Point<int> (140, 160));
    osvtest::pumpMessages (50);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0);
}

TEST_F (PluginWindowsTest, WindowFollowsItsPluginWhenSlotsMoveAndClosesWhenItLeaves)
{
    auto* a = load ("OsvWithEditor", 0, 0);
    auto* b = load ("OsvGain", 0, 1);
    windows->open (0, 0);
    windows->open (0, 1);
    auto* windowA = windows->at (0, 0);
    auto* windowB = windows->at (0, 1);
    ASSERT_NE (windowA, nullptr);
    ASSERT_NE (windowB, nullptr);
    windowA->setTopLeftPosition (220, 240);

    // The two swap places: each window takes the place the other leaves.
    processor->host.move (0, 0, 1);
    ASSERT_EQ (processor->host.slots[0][1].instance.get(), a);
    osvtest::pumpMessages (kFollowMs);
    EXPECT_EQ (windows->at (0, 1), windowA);
    EXPECT_EQ (windows->at (0, 0), windowB);

    // a dragged on to slot 3. Both windows follow, neither is recreated.
    processor->host.move (0, 1, 3);
    ASSERT_EQ (processor->host.slots[0][3].instance.get(), a);
    ASSERT_EQ (processor->host.slots[0][0].instance.get(), b);
    osvtest::pumpMessages (kFollowMs);
    EXPECT_EQ (windows->at (0, 3), windowA);
    EXPECT_EQ (windows->at (0, 0), windowB);
    for (int s : { 1, 2 })
        EXPECT_EQ (windows->at (0, s), nullptr);

    // Its position is now remembered for slot 3, where it reopens.
    windowA->closeButtonPressed();
    osvtest::pumpMessages (50);
    EXPECT_EQ (windows->at (0, 3), nullptr);
    EXPECT_EQ (remembered (0, 3), juce::Point<int> (220, 240));
    EXPECT_EQ (remembered (0, 0), juce::Point<int>());
    windows->open (0, 3);
    ASSERT_NE (windows->at (0, 3), nullptr);
    EXPECT_EQ (windows->at (0, 3)->getScreenPosition(), juce::Point<int> (220, 240));
    windowA = windows->at (0, 3);

    // Copying a plug-in to another band opens and moves nothing.
    juce::String error;
    ASSERT_TRUE (processor->host.copy (0, 3, 1, 0, error)) << error;
    osvtest::pumpMessages (kFollowMs);
    EXPECT_EQ (windows->at (0, 3), windowA);
    EXPECT_EQ (windows->at (0, 0), windowB);
    for (int s = 0; s < PluginWindows::kSlots; ++s)
        EXPECT_EQ (windows->at (1, s), nullptr);

    // Removing the plug-in closes its window and remembers where it was.
    windowA->setTopLeftPosition (260, 280);
    processor->host.remove (0, 3);
    osvtest::pumpMessages (kFollowMs);
    EXPECT_EQ (windows->at (0, 3), nullptr);
    EXPECT_EQ (remembered (0, 3), juce::Point<int> (260, 280));
    EXPECT_EQ (windows->at (0, 0), windowB);

    // Replacing a plug-in closes the window of the one replaced.
    windowB->setTopLeftPosition (300, 310);
    load ("OsvGain", 0, 0);
    osvtest::pumpMessages (kFollowMs);
    EXPECT_EQ (windows->at (0, 0), nullptr);
    EXPECT_EQ (remembered (0, 0), juce::Point<int> (300, 310));
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0);
}
} // namespace
