// The built OSKAVERA.vst3 hosted by JUCE's VST3 host, its editor opened in a desktop window as a DAW
// opens it, on the virtual X display the test harness started. Sizes and zoom come from the band
// count and the stored session; the layout is checked on grabs of the X screen (kept as PNGs in
// OSV_GRAB_DIR) at every band count in both languages. The language is switched the way a user does
// it, with a real X mouse click (xdotool) on the header's language button.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
const juce::Point<int> kOrigin (40, 30);

// The built-in palette's background, panel and plate colours.
const juce::Colour kBg (0xff0c1112), kPanel (0xff131a1b);

int baseWidth (int bands)
{
    const int c = bands <= 3 ? 304 : 256;
    return std::max (960, bands * c + 12 * (bands - 1) + 24);
}

bool near (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2
        && std::abs (a.getBlue() - b.getBlue()) <= 2;
}

juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    const auto wanted = juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() == wanted)
                return p;
    ADD_FAILURE() << "no parameter " << id;
    return nullptr;
}

struct BundleEditor : ::testing::Test
{
    BundleEditor()
    {
        osvtest::initialiseJuce();
        osvtest::installXErrorHandler();
    }

    ~BundleEditor() override
    {
        closeEditor();
        plugin.reset();
        osvtest::pumpMessages (50);
    }

    bool haveBundle() const { return juce::String (OSV_PLUGIN_BUNDLE).isNotEmpty(); }

    void load (const juce::XmlElement* state = nullptr)
    {
        closeEditor();
        juce::String error;
        plugin = osvtest::loadPlugin (juce::File (OSV_PLUGIN_BUNDLE), kRate, kBlock, &error);
        ASSERT_NE (plugin, nullptr) << error;
        plugin->enableAllBuses();
        plugin->prepareToPlay (kRate, kBlock);  // as a DAW does before it shows anything
        if (state != nullptr)
        {
            const auto block = osvtest::wrapForHostedState (*state);
            plugin->setStateInformation (block.getData(), (int) block.getSize());
            osvtest::pumpMessages (50);
        }
    }

    juce::AudioProcessorEditor& openEditor()
    {
        editor.reset (plugin->createEditorIfNeeded());
        EXPECT_NE (editor, nullptr);
        editor->setTopLeftPosition (kOrigin);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        osvtest::pumpMessages (400);
        return *editor;
    }

    void closeEditor()
    {
        editor.reset();
        osvtest::pumpMessages (50);
    }

    std::unique_ptr<juce::XmlElement> state()
    {
        juce::MemoryBlock block;
        plugin->getStateInformation (block);
        return osvtest::unwrapHostedState (block);
    }

    void setBands (int n)
    {
        parameter (*plugin, "bands")->setValueNotifyingHost ((float) (n - 2) / 3.0f);
        osvtest::pumpMessages (300);
    }

    // A real X click at a point of the editor given in base pixels at zoom 1.
    void clickInEditor (juce::Point<int> at)
    {
        const auto screen = editor->getScreenPosition() + at;
        const auto command = "xdotool mousemove --sync " + juce::String (screen.x) + " " + juce::String (screen.y)
                           + " click 1";
        ASSERT_EQ (std::system (command.toRawUTF8()), 0) << command;
        osvtest::pumpMessages (300);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

//==============================================================================
TEST_F (BundleEditor, EveryBandCountInBothLanguagesOpensAtItsBaseSizeWithHeaderSpectrumColumnsAndFooterInPlace)
{
    if (! haveBundle())
        GTEST_SKIP() << "built without the plug-in";
    load();
    auto& e = openEditor();
    EXPECT_EQ (e.getWidth(), 960);  // three bands by default
    EXPECT_EQ (e.getHeight(), 630);
    // The library of this test's home is empty: the welcome view covers the editor until its close
    // button is clicked.
    const auto welcome = osvtest::grabScreen (juce::File (OSV_GRAB_DIR), "bundle_editor_welcome");
    EXPECT_FALSE (near (welcome.getPixelAt (kOrigin.x + 480, kOrigin.y + 2), kPanel)) << "dimmed by the overlay";
    clickInEditor ({ 710, 245 });

    for (const char* language : { "en", "es" })
    {
        if (juce::String (language) == "es")
        {
            setBands (3);
            clickInEditor ({ 882 + 17, 10 + 14 });  // the language button at 960 pixels
        }
        for (int bands = 2; bands <= 5; ++bands)
        {
            SCOPED_TRACE (juce::String (language) + ", " + juce::String (bands) + " bands");
            setBands (bands);
            const int w = baseWidth (bands);
            EXPECT_EQ (e.getWidth(), w);
            EXPECT_EQ (e.getHeight(), 630);
            const auto shot = osvtest::grabScreen (juce::File (OSV_GRAB_DIR),
                                                   "bundle_editor_" + juce::String (language) + "_" + juce::String (bands));
            ASSERT_TRUE (shot.isValid());
            auto at = [&] (int x, int y) { return shot.getPixelAt (kOrigin.x + x, kOrigin.y + y); };

            // Header and footer bars in the panel colour across the whole width; the background in the
            // gaps around the spectrum and between the columns.
            for (int x : { 170, w / 2, w - 30 })  // the resize corner sits in the last 16 pixels
            {
                EXPECT_TRUE (near (at (x, 2), kPanel)) << "header at x " << x;
                EXPECT_TRUE (near (at (x, 630 - 3), kPanel)) << "footer at x " << x;
                EXPECT_TRUE (near (at (x, 242), kBg)) << "gap under the spectrum at x " << x;
            }
            EXPECT_TRUE (near (at (6, 300), kBg));
            const int column = (w - 24 - 12 * (bands - 1)) / bands;
            for (int b = 0; b < bands; ++b)
            {
                const int left = 12 + b * (column + 12);
                EXPECT_TRUE (near (at (left + column / 2, 248 + 340), kPanel)) << "column " << b;
                if (b > 0)
                    EXPECT_TRUE (near (at (left - 6, 400), kBg)) << "gap before column " << b;
            }
            EXPECT_TRUE (near (at (w - 6, 400), kBg)) << "right margin";
            // Nothing of the editor beyond its size.
            EXPECT_FALSE (near (shot.getPixelAt (kOrigin.x + w + 2, kOrigin.y + 300), kPanel));
        }
    }
    // Back to English, for the tests after this one.
    setBands (3);
    clickInEditor ({ 882 + 17, 10 + 14 });
}

TEST_F (BundleEditor, TheSessionKeepsTheEditorSizeAndTheZoomSurvivesABandChange)
{
    if (! haveBundle())
        GTEST_SKIP() << "built without the plug-in";
    load();
    auto base = state();
    ASSERT_NE (base, nullptr);

    struct Case { int uiW, uiH, bands, width, height; };
    const Case cases[] = { { 480, 315, 3, 480, 315 }, { 3000, 2000, 3, 1536, 1008 }, { 0, 0, 3, 960, 630 },
                           { 0, 0, 4, 1084, 630 }, { 0, 0, 5, 1352, 630 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.uiH) + " " + juce::String (c.bands));
        auto xml = std::make_unique<juce::XmlElement> (*base);
        if (c.uiH > 0)
        {
            xml->setAttribute ("uiW", c.uiW);
            xml->setAttribute ("uiH", c.uiH);
        }
        for (auto* p : xml->getChildWithTagNameIterator ("PARAM"))
            if (p->getStringAttribute ("id") == "bands")
                p->setAttribute ("value", c.bands - 2);
        load (xml.get());
        auto& e = openEditor();
        EXPECT_EQ (e.getWidth(), c.width);
        EXPECT_EQ (e.getHeight(), c.height);
    }

    // Zoom 1.2 at three bands, then five: 1152 × 756 becomes 1622 × 756, and back.
    load();
    auto& e = openEditor();
    e.setSize (1152, 756);
    osvtest::pumpMessages (300);
    ASSERT_EQ (e.getWidth(), 1152);
    setBands (5);
    EXPECT_EQ (e.getWidth(), 1622);
    EXPECT_EQ (e.getHeight(), 756);
    osvtest::grabScreen (juce::File (OSV_GRAB_DIR), "bundle_editor_zoom_1.2_5");
    setBands (3);
    EXPECT_EQ (e.getWidth(), 1152);

    // The size a user left goes into the session and comes back with it.
    auto saved = state();
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getIntAttribute ("uiW"), 1152);
    EXPECT_EQ (saved->getIntAttribute ("uiH"), 756);
    load (saved.get());
    auto& reopened = openEditor();
    EXPECT_EQ (reopened.getWidth(), 1152);
    EXPECT_EQ (reopened.getHeight(), 756);
}
