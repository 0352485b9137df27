// The built OSKAVERA.vst3 hosted by JUCE's VST3 host, its editor opened in a desktop window as a DAW
// opens it, on the virtual X display the test harness started. Sizes and zoom come from the band
// count and the stored session; the layout is checked on grabs of the X screen (kept as PNGs in
// OSV_GRAB_DIR) at every band count in both languages. The language is switched the way a user does
// it, with a real X mouse click (xdotool) on the header's language button.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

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

using osvtest::nearColour;

struct BundleEditor : ::testing::Test
{
    BundleEditor()
    {
        osvtest::initialiseJuce();
        osvtest::installXErrorHandler();
        // Every test starts with an empty library and no plug-ins in the user's folder.
        home().getChildFile ("Vallecorinto/Oskavera-plugins.xml").deleteFile();
        home().getChildFile (".vst3").deleteRecursively();
    }

    static juce::File home() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }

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

    // In a window of its own; with `managed`, one that a window manager frames and focuses, as a DAW's
    // window is.
    juce::AudioProcessorEditor& openEditor (bool managed = false)
    {
        editor.reset (plugin->createEditorIfNeeded());
        EXPECT_NE (editor, nullptr);
        editor->setTopLeftPosition (kOrigin);
        editor->addToDesktop (managed ? juce::ComponentPeer::windowHasTitleBar : juce::ComponentPeer::windowIsTemporary);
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
        osvtest::oskaveraParameter (*plugin, "bands")->setValueNotifyingHost ((float) (n - 2) / 3.0f);
        osvtest::pumpMessages (300);
    }

    // Real X input at points of the editor given in base pixels at zoom 1: `actions` is what xdotool
    // does there ("click 1", "click --repeat 2 1", "mousedown 1", ...).
    void xdotool (juce::Point<int> at, const juce::String& actions, int settleMs = 300)
    {
        // "mousemove --sync" to where the pointer already is waits for a motion that never comes.
        const auto screen = editor->getScreenPosition() + at;
        const auto move = screen == pointer ? juce::String()
                                            : "mousemove --sync " + juce::String (screen.x) + " " + juce::String (screen.y) + " ";
        pointer = screen;
        if (move.isEmpty() && actions.isEmpty())
            return;
        const auto command = "xdotool " + move + actions;
        ASSERT_EQ (std::system (command.toRawUTF8()), 0) << command;
        osvtest::pumpMessages (settleMs);
    }
    void clickInEditor (juce::Point<int> at) { xdotool (at, "click 1"); }

    // The plug-in named in the session's slot (band, slot), or "" for an empty one.
    juce::String slotPlugin (int band, int slot)
    {
        auto xml = state();
        if (xml == nullptr)
            return "?";
        if (auto* bands = xml->getChildByName ("BANDS"))
            if (auto* b = bands->getChildElement (band))
                for (auto* s : b->getChildWithTagNameIterator ("SLOT"))
                    if (s->getIntAttribute ("index", -1) == slot)
                        if (auto* plugin = s->getChildByName ("PLUGIN"))
                            return plugin->getStringAttribute ("name");
        return {};
    }

    // Pixels of the fixture editor's colour anywhere on the screen.
    static int fixtureViewPixels (const juce::Image& shot)
    {
        int count = 0;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
                count += nearColour (shot.getPixelAt (x, y), juce::Colour (0xff3050a0)) ? 1 : 0;
        return count;
    }

    // Where slot s of column b is, at 3 bands and zoom 1: a point on its name.
    static juce::Point<int> slotAt (int band, int slot) { return { 12 + band * 316 + 150, 248 + 34 + 27 * slot + 12 }; }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Point<int> pointer { -1, -1 };  // where xdotool last put the pointer, on the screen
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
    EXPECT_FALSE (nearColour (welcome.getPixelAt (kOrigin.x + 480, kOrigin.y + 2), kPanel)) << "dimmed by the overlay";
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
                EXPECT_TRUE (nearColour (at (x, 2), kPanel)) << "header at x " << x;
                EXPECT_TRUE (nearColour (at (x, 630 - 3), kPanel)) << "footer at x " << x;
                EXPECT_TRUE (nearColour (at (x, 242), kBg)) << "gap under the spectrum at x " << x;
            }
            EXPECT_TRUE (nearColour (at (6, 300), kBg));
            const int column = (w - 24 - 12 * (bands - 1)) / bands;
            for (int b = 0; b < bands; ++b)
            {
                const int left = 12 + b * (column + 12);
                EXPECT_TRUE (nearColour (at (left + column / 2, 248 + 340), kPanel)) << "column " << b;
                if (b > 0)
                    EXPECT_TRUE (nearColour (at (left - 6, 400), kBg)) << "gap before column " << b;
            }
            EXPECT_TRUE (nearColour (at (w - 6, 400), kBg)) << "right margin";
            // Nothing of the editor beyond its size.
            EXPECT_FALSE (nearColour (shot.getPixelAt (kOrigin.x + w + 2, kOrigin.y + 300), kPanel));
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

TEST_F (BundleEditor, AUsersRoadFromAnEmptyLibraryToLoadedPluginsTheirWindowsAndBack)
{
    if (! haveBundle())
        GTEST_SKIP() << "built without the plug-in";
    // The user's VST3 folder holds three plug-ins.
    for (const char* name : { "OsvGain", "OsvLatency256", "OsvWithEditor" })
        ASSERT_TRUE (osvtest::fixture (name).copyDirectoryTo (home().getChildFile (".vst3").getChildFile (juce::String (name) + ".vst3")));
    load();
    openEditor();

    // Welcome → the finder → SCAN, with the standard folders; the scan runs the bundle's scanner program.
    xdotool ({ 480, 361 }, "click 1");                                      // OPEN PLUGIN FINDER
    osvtest::grabScreen (juce::File (OSV_GRAB_DIR), "bundle_road_finder");
    xdotool ({ 480, 531 }, "click 1", 100);                                 // SCAN
    const auto listFile = home().getChildFile ("Vallecorinto/Oskavera-plugins.xml");
    for (int waited = 0; waited < 120000 && ! listFile.loadFileAsString().contains ("OsvWithEditor"); waited += 200)
        osvtest::pumpMessages (200);
    osvtest::pumpMessages (500);
    ASSERT_TRUE (listFile.loadFileAsString().contains ("OsvWithEditor")) << "the scan never ended";
    osvtest::grabScreen (juce::File (OSV_GRAB_DIR), "bundle_road_scanned");
    xdotool ({ 830, 95 }, "click 1");                                       // the manager's close button

    // An empty slot opens the collection (sorted by name); a double-click loads into that slot.
    const auto row = [] (int r) { return juce::Point<int> (480, 173 + 24 * r + 12); };
    xdotool (slotAt (1, 0), "click 1");
    osvtest::grabScreen (juce::File (OSV_GRAB_DIR), "bundle_road_collection");
    xdotool (row (1), "click --repeat 2 --delay 80 1", 600);                // OsvLatency256
    EXPECT_EQ (slotPlugin (1, 0), "OsvLatency256");
    osvtest::pumpMessages (300);
    EXPECT_EQ (plugin->getLatencySamples(), 256) << "the host hears of the new latency";

    // The sound follows: an impulse comes out 256 samples later.
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    for (int block = 0; block < 40; ++block)  // any fade of the chain change is over
    {
        buffer.clear();
        plugin->processBlock (buffer, midi);
    }
    int firstSample = -1;
    for (int block = 0; block < 4 && firstSample < 0; ++block)
    {
        buffer.clear();
        if (block == 0)
            buffer.setSample (0, 0, 1.0f), buffer.setSample (1, 0, 1.0f);
        plugin->processBlock (buffer, midi);
        for (int i = 0; i < kBlock && firstSample < 0; ++i)
            if (std::abs (buffer.getSample (0, i)) > 1e-3f)
                firstSample = block * kBlock + i;
    }
    EXPECT_EQ (firstSample, 256);

    // The fixture with its own editor into band 0; its name opens its window, the remove mark closes it.
    xdotool (slotAt (0, 0), "click 1");
    xdotool (row (2), "click --repeat 2 --delay 80 1", 600);                // OsvWithEditor
    ASSERT_EQ (slotPlugin (0, 0), "OsvWithEditor");
    xdotool (slotAt (0, 0), "click 1", 800);
    EXPECT_GT (fixtureViewPixels (osvtest::grabScreen (juce::File (OSV_GRAB_DIR), "bundle_road_window")), 300 * 200 * 9 / 10)
        << "the plug-in's own editor shows in its window";
    xdotool (slotAt (0, 0) + juce::Point<int> (134, 0), "click 1", 600);  // the remove mark
    EXPECT_EQ (slotPlugin (0, 0), "");
    EXPECT_EQ (fixtureViewPixels (osvtest::grabScreen (juce::File (OSV_GRAB_DIR), "bundle_road_removed")), 0);

    // Dragging a slot down its column reorders the chain.
    const auto from = slotAt (1, 0), to = slotAt (1, 3);
    xdotool (from, "mousedown 1", 50);
    for (int step = 1; step <= 4; ++step)
        xdotool (from + (to - from) * step / 4, "", 50);
    xdotool (to, "mouseup 1");
    EXPECT_EQ (slotPlugin (1, 0), "");
    EXPECT_EQ (slotPlugin (1, 3), "OsvLatency256");
    osvtest::grabScreen (juce::File (OSV_GRAB_DIR), "bundle_road_end");
}

namespace
{
// What the host hears of one of OSKAVERA's parameters: "b" a gesture begins, "v" a value, "e" it ends.
struct HostGestureLog : juce::AudioProcessorParameter::Listener
{
    explicit HostGestureLog (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~HostGestureLog() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override { log << "v"; }
    void parameterGestureChanged (int, bool starting) override { log << (starting ? "b" : "e"); }
    // The log with every run of values written once: "bve" for a gesture with any number of values.
    juce::String shape() const
    {
        juce::String s;
        for (auto c : log)
            if (! (c == 'v' && s.endsWithChar ('v')))
                s << juce::String::charToString (c);
        return s;
    }
    juce::AudioProcessorParameter& parameter;
    juce::String log;
};
} // namespace

// A crossover drag once began a gesture on all four crossovers and rewrote all four at every step, so a DAW
// in touch or latch automation overwrote the lanes of crossovers the user never moved.
TEST_F (BundleEditor, ACrossoverDragTellsTheHostOnlyAboutTheCrossoversThatMove)
{
    if (! haveBundle())
        GTEST_SKIP() << "no plug-in bundle in this build";
    load();
    openEditor();
    clickInEditor ({ 710, 245 });  // closes the welcome over an empty library
    std::vector<std::unique_ptr<HostGestureLog>> cuts;
    for (int i = 1; i <= 4; ++i)
        cuts.push_back (std::make_unique<HostGestureLog> (*osvtest::oskaveraParameter (*plugin, "cut" + juce::String (i))));

    // The spectrum spans 12 ... 948 at 3 bands and zoom 1, 20 Hz to 20 kHz on a log scale.
    const auto xOf = [] (double hz) { return 12 + juce::roundToInt (std::log (hz / 20.0) / std::log (1000.0) * 936.0); };
    const int y = 60 + 88;
    auto dragCut = [&] (double fromHz, double toHz)
    {
        xdotool ({ xOf (fromHz), y }, "mousedown 1", 50);
        for (int step = 1; step <= 4; ++step)
            xdotool ({ xOf (fromHz) + (xOf (toHz) - xOf (fromHz)) * step / 4, y }, "", 50);
        xdotool ({ xOf (toHz), y }, "mouseup 1");
    };

    dragCut (200.0, 400.0);  // cut1 alone
    EXPECT_EQ (cuts[0]->shape(), "bve");
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ (cuts[(size_t) i]->log, "") << "cut" << i + 1;

    for (auto& c : cuts)
        c->log.clear();
    dragCut (400.0, 3000.0);  // pushes cut2 half an octave above on the way
    EXPECT_EQ (cuts[0]->shape(), "bve");
    EXPECT_EQ (cuts[1]->shape(), "bve");
    EXPECT_EQ (cuts[2]->log, "");
    EXPECT_EQ (cuts[3]->log, "");
}

namespace
{
// Counts the keys that reach the host's window (the component JUCE's VST3 host embeds the plug-in in).
struct HostKeys : juce::KeyListener
{
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        if (key.getKeyCode() == juce::KeyPress::spaceKey)
            ++spaces;
        return false;
    }
    int spaces = 0;
};

// The X window that has the input focus now (xdotool's answer), 0 when it cannot tell.
unsigned long focusedXWindow()
{
    std::unique_ptr<FILE, decltype (&pclose)> pipe (popen ("xdotool getwindowfocus 2>/dev/null", "r"), &pclose);
    char line[64] {};
    if (pipe == nullptr || std::fgets (line, sizeof (line), pipe.get()) == nullptr)
        return 0;
    return std::strtoul (line, nullptr, 10);
}
} // namespace

// Every click on a button, knob, box or slot once gave the plug-in's window the X input focus, so a DAW's
// shortcuts (space to play) stopped until the user clicked back into the DAW.
TEST_F (BundleEditor, ClicksOnControlsLeaveTheKeyboardWithTheHostAndATextFieldGivesItBack)
{
    if (! haveBundle())
        GTEST_SKIP() << "no plug-in bundle in this build";
    load();
    openEditor();  // an empty library: the welcome shows
    const auto host = (unsigned long) reinterpret_cast<juce::pointer_sized_uint> (editor->getPeer()->getNativeHandle());
    const auto focusHost = "xdotool windowfocus --sync " + juce::String ((juce::uint64) host);
    ASSERT_EQ (std::system (focusHost.toRawUTF8()), 0);
    ASSERT_EQ (focusedXWindow(), host);

    // Points at 3 bands and zoom 1; the manager's panel starts at (100, 65).
    const juce::Point<int> formatBox { 257, 136 }, collectionTab { 322, 94 }, searchBox { 480, 151 };
    // A click that opens a list leaves the keyboard with the list until the list closes. After any other
    // click the space bar, pressed with the pointer still there, reaches the host's window.
    HostKeys keys;
    editor->addKeyListener (&keys);
    struct Click { const char* what; juce::Point<int> at; bool opensList = false; };
    for (auto c : { Click { "SOLO", { 57, 516 } }, Click { "a knob", { 191, 541 } },
                    Click { "the bands box", { 248, 24 } }, Click { "the bands box again", { 248, 24 } },
                    Click { "BYPASS", { 770, 24 } }, Click { "OPEN PLUGIN FINDER", { 480, 360 } },
                    Click { "the format box", formatBox, true }, Click { "the format box again", formatBox },
                    Click { "the collection tab", collectionTab } })
    {
        clickInEditor (c.at);
        if (c.opensList)
        {
            EXPECT_NE (focusedXWindow(), host) << "the list that a click on " << c.what << " opened has the keyboard";
            continue;
        }
        EXPECT_EQ (focusedXWindow(), host) << "after a click on " << c.what;
        const int before = keys.spaces;
        ASSERT_EQ (std::system ("xdotool key space"), 0);
        osvtest::pumpMessages (200);
        EXPECT_EQ (keys.spaces, before + 1) << "the space bar after a click on " << c.what;
    }
    editor->removeKeyListener (&keys);
    osvtest::grabScreen (juce::File (OSV_GRAB_DIR), "bundle_focus_collection");

    // The search box takes the keyboard while it is edited; Escape, or a click anywhere else, gives it back.
    clickInEditor (searchBox);
    EXPECT_NE (focusedXWindow(), host) << "the search box has the keyboard";
    ASSERT_EQ (std::system ("xdotool key Escape"), 0);
    osvtest::pumpMessages (200);
    EXPECT_EQ (focusedXWindow(), host) << "after Escape";
    clickInEditor (searchBox);
    EXPECT_NE (focusedXWindow(), host) << "the search box has the keyboard again";
    clickInEditor (collectionTab);
    EXPECT_EQ (focusedXWindow(), host) << "after a click elsewhere";
}

namespace
{
// openbox on the test's display for as long as this lives; running() is false when it could not be
// started (not installed) or never became the window manager.
class WindowManager
{
public:
    WindowManager()
    {
        // openbox runs its start-up command once it manages the screen.
        const auto ready = juce::File::createTempFile ("openbox-ready");
        ready.deleteFile();
        if (! process.start (juce::StringArray { "openbox", "--sm-disable", "--startup", "touch " + ready.getFullPathName() }, 0))
            return;
        for (int waited = 0; waited < 20000 && ! ready.existsAsFile() && process.isRunning(); waited += 50)
            juce::Thread::sleep (50);
        announced = ready.existsAsFile();
        ready.deleteFile();
    }
    ~WindowManager()
    {
        process.kill();
        process.waitForProcessToFinish (5000);
    }
    bool running() { return announced && process.isRunning(); }

private:
    juce::ChildProcess process;
    bool announced = false;
};

// The drop-down list open under `box` (both on the screen) on a grab of it, or an empty rectangle. JUCE's
// look draws a list as a rectangle outlined in one colour, its top-left corner at the box's bottom-left:
// from each pixel near that corner, the outline is followed right and down in its colour, and it counts
// when its far sides are (almost) all that colour too while its inside is not.
juce::Rectangle<int> listUnder (const juce::Image& shot, juce::Rectangle<int> box)
{
    constexpr int kNear = 4;  // pixels between the box's corner and the list's
    const auto colourAt = [&] (int x, int y) { return shot.getPixelAt (x, y).getARGB(); };
    const auto share = [&] (juce::uint32 colour, juce::Point<int> from, juce::Point<int> step, int length)
    {
        int count = 0;
        for (int i = 0; i < length; ++i)
            count += colourAt (from.x + step.x * i, from.y + step.y * i) == colour ? 1 : 0;
        return count / (double) std::max (1, length);
    };
    for (int y0 = box.getBottom() - kNear; y0 <= box.getBottom() + kNear; ++y0)
        for (int x0 = box.getX() - kNear; x0 <= box.getX() + kNear; ++x0)
        {
            const auto colour = colourAt (x0, y0);
            int w = 0, h = 0;
            while (x0 + w < shot.getWidth() && colourAt (x0 + w, y0) == colour)
                ++w;
            while (y0 + h < shot.getHeight() && colourAt (x0, y0 + h) == colour)
                ++h;
            if (w < box.getWidth() - kNear || h < 20)
                continue;
            if (share (colour, { x0, y0 + h - 1 }, { 1, 0 }, w) > 0.9 && share (colour, { x0 + w - 1, y0 }, { 0, 1 }, h) > 0.9
                && share (colour, { x0 + 1, y0 + h / 2 }, { 1, 0 }, w - 2) < 0.5)
                return { x0, y0, w, h };
        }
    return {};
}

} // namespace

// The same road with and without a window manager on the display: a DAW's window is framed and
// focused by one, and the focus moves differently with and without it.
struct BundleEditorLists : BundleEditor, ::testing::WithParamInterface<bool>
{
    void SetUp() override
    {
        if (GetParam())
        {
            windowManager = std::make_unique<WindowManager>();
            if (! windowManager->running())
                GTEST_SKIP() << "openbox could not be started";
        }
    }
    void TearDown() override
    {
        closeEditor();
        windowManager.reset();
    }

    unsigned long hostWindow() const
    {
        return (unsigned long) reinterpret_cast<juce::pointer_sized_uint> (editor->getPeer()->getNativeHandle());
    }

    // Press and release apart, as a hand clicks (xdotool's own click releases at once).
    void handClick (juce::Point<int> at)
    {
        xdotool (at, "mousedown 1", 120);
        xdotool (at, "mouseup 1");
    }

    std::unique_ptr<WindowManager> windowManager;
};

// A click on a drop-down list once opened it only while the button was held: the keyboard went back to
// the host after the click, and JUCE closes a menu once no window of the plug-in has the focus. A list
// stays open until an item is chosen, Escape is pressed or the user clicks elsewhere; then the host's
// window has the keyboard again.
TEST_P (BundleEditorLists, ADropDownListStaysOpenAfterTheClickTakesAChoiceAndThenTheHostHasTheKeyboard)
{
    if (! haveBundle())
        GTEST_SKIP() << "no plug-in bundle in this build";
    // The finder's LV2 folders are those of LV2_PATH: one fixture plug-in.
    const auto lv2 = home().getChildFile ("lv2");
    lv2.deleteRecursively();
    ASSERT_TRUE (juce::File (OSV_FIXTURE_DIR).getChildFile ("lv2/OsvLv2Gain.lv2").copyDirectoryTo (lv2.getChildFile ("OsvLv2Gain.lv2")));
    ::setenv ("LV2_PATH", lv2.getFullPathName().toRawUTF8(), 1);
    load();
    openEditor (GetParam());
    HostKeys keys;
    editor->addKeyListener (&keys);
    const auto listFile = home().getChildFile ("Vallecorinto/Oskavera-plugins.xml");

    // The boxes at zoom 1: the header lays out MODE and BANDS from its right end, 526 pixels of controls
    // and gaps to the right of MODE; the finder's panel starts at (100, 65). How a case ends the list: an
    // item by its index, or Escape, or a click beside the list; or the press that opens it dragged to
    // the item "4" and released there.
    enum Box { bandsBox, modeBox, formatBox };
    auto boxAt = [this] (Box b)
    {
        const int modeRight = editor->getWidth() - 526;
        return b == formatBox ? juce::Rectangle<int> (192, 123, 130, 28)
             : b == modeBox   ? juce::Rectangle<int> (modeRight - 136, 10, 136, 28)
                              : juce::Rectangle<int> (modeRight - 136 - 12 - 52, 10, 52, 28);
    };
    constexpr int kEscape = -1, kClickBeside = -2, kDragTo4 = -3;
    struct Case
    {
        const char* what;
        juce::Point<int> first;  // a click that shows the box, if any
        Box box;
        int items, choose;
        std::function<bool()> chosen;  // what the choice set is in place
    };
    auto bands = [this] { return juce::roundToInt (osvtest::oskaveraParameter (*plugin, "bands")->getValue() * 3.0f) + 2; };
    auto mode = [this] { return juce::roundToInt (osvtest::oskaveraParameter (*plugin, "mode")->getValue()); };
    const juce::Point<int> openFinder { 480, 361 }, closeFinder { 830, 95 }, none;
    const Case cases[] = {
        { "FORMAT LV2 then a scan finds the LV2 fixture", openFinder, formatBox, 2, 1, [&]
          {
              xdotool ({ 480, 531 }, "click 1", 100);  // SCAN LV2 PLUGINS
              for (int waited = 0; waited < 120000 && ! listFile.loadFileAsString().contains ("OsvLv2Gain"); waited += 200)
                  osvtest::pumpMessages (200);
              return listFile.loadFileAsString().contains ("OsvLv2Gain");
          } },
        { "BANDS Escape", closeFinder, bandsBox, 4, kEscape, [&] { return bands() == 3; } },
        { "BANDS 5", none, bandsBox, 4, 3, [&] { return bands() == 5; } },
        { "BANDS 3", none, bandsBox, 4, 1, [&] { return bands() == 3; } },
        { "BANDS 4 by a press dragged to it", none, bandsBox, 4, kDragTo4, [&] { return bands() == 4; } },
        { "BANDS 3 again", none, bandsBox, 4, 1, [&] { return bands() == 3; } },
        { "MODE a click beside the list", none, modeBox, 2, kClickBeside, [&] { return mode() == 0; } },
        { "MODE LINEAR PHASE", none, modeBox, 2, 1, [&] { return mode() == 1; } },
        { "MODE ZERO LATENCY", none, modeBox, 2, 0, [&] { return mode() == 0; } },
    };

    ASSERT_EQ (std::system (("xdotool windowfocus --sync " + juce::String ((juce::uint64) hostWindow())).toRawUTF8()), 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.first != none)
            xdotool (c.first, "click 1");
        const auto box = boxAt (c.box);
        const auto screenBox = box + editor->getScreenPosition();

        const bool drag = c.choose == kDragTo4;
        if (drag)
            xdotool (box.getCentre(), "mousedown 1");
        else
            handClick (box.getCentre());
        const auto grabName = juce::String ("bundle_list_") + (GetParam() ? "openbox_" : "bare_") + juce::String (c.what).replaceCharacter (' ', '_');
        const auto list = listUnder (osvtest::grabScreen (juce::File (OSV_GRAB_DIR), grabName), screenBox);
        if (drag)
            ASSERT_GE (list.getHeight(), c.items * 20) << "the list is open while the button is held";
        else
            ASSERT_GE (list.getHeight(), c.items * 20) << "the list is open after the button is released";
        const auto item = [&] (int i)
        {
            return juce::Point<int> (list.getCentreX(), list.getY() + list.getHeight() * (2 * i + 1) / (2 * c.items))
                 - editor->getScreenPosition();
        };

        if (c.choose == kEscape)
        {
            ASSERT_EQ (std::system ("xdotool key Escape"), 0);
            osvtest::pumpMessages (300);
        }
        else if (c.choose == kClickBeside)
            handClick ({ 6, 300 });  // the margin left of the first column
        else if (drag)
        {
            xdotool ((box.getCentre() + item (2)) / 2, "", 50);
            xdotool (item (2), "mouseup 1");
        }
        else
            handClick (item (c.choose));
        EXPECT_TRUE (listUnder (osvtest::grabScreen (juce::File (OSV_GRAB_DIR), grabName + "_closed"), screenBox).isEmpty())
            << "the list has closed";
        EXPECT_TRUE (c.chosen());

        // With the pointer still over the editor, as a user presses it.
        const int before = keys.spaces;
        ASSERT_EQ (std::system ("xdotool key space"), 0);
        osvtest::pumpMessages (200);
        EXPECT_EQ (keys.spaces, before + 1) << "the space bar reaches the host's window";
    }
    editor->removeKeyListener (&keys);
}

INSTANTIATE_TEST_SUITE_P (WindowManager, BundleEditorLists, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? "openbox" : "bare"; });
