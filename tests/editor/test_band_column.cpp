// The band columns of a real processor, five of them side by side in a body as the editor lays them
// out, driven with synthesised mouse events: layout, the controls against their parameters, the
// slot clicks and drags against the Host's slots, warnings, and a grab saved under OSV_GRAB_DIR.

#include "appearance/Palette.h"
#include "prefs/Prefs.h"
#include "editor/BandColumn.h"
#include "engine/PluginProcessor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace juce
{
void PrintTo (const Rectangle<int>& r, std::ostream* os) { *os << r.toString(); }
} // namespace juce

namespace
{
constexpr int kPitch = 310;  // column width 304 and a gap of 6

struct Call
{
    int band, slot;
    bool operator== (const Call& other) const { return band == other.band && slot == other.slot; }
};

void setEnglish (bool english)
{
    if (osv::prefs().langEn() != english)
        osv::prefs().toggleLanguage();
}

struct ColumnFixture : ::testing::Test
{
    ColumnFixture()
    {
        osvtest::initialiseJuce();
        setEnglish (true);
        processor = std::make_unique<OskaveraAudioProcessor>();
        processor->setBusesLayout ({ { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() } });
        processor->setRateAndBufferSizeDetails (48000.0, 256);
        processor->prepareToPlay (48000.0, 256);

        body.setSize (5 * kPitch, 344);
        for (int b = 0; b < 5; ++b)
        {
            columns[b] = std::make_unique<osv::BandColumn> (*processor, b);
            body.addAndMakeVisible (*columns[b]);
            columns[b]->setBounds (b * kPitch, 0, 304, 344);
            columns[b]->onChoose = [this, b] (int s) { chosen.push_back ({ b, s }); };
            columns[b]->onOpen = [this, b] (int s) { opened.push_back ({ b, s }); };
            columns[b]->onRemove = [this, b] (int s) { removed.push_back ({ b, s }); };
        }
    }

    ~ColumnFixture() override
    {
        for (auto& c : columns)
            c.reset();
        setEnglish (true);
    }

    osv::Host& host() { return processor->host; }
    osv::BandColumn::Slot& slot (int b, int s) { return columns[b]->slot (s); }
    juce::String name (int b, int s) { return host().slots[b][s].description.name; }

    void load (int b, int s, const char* fixtureName)
    {
        juce::String error;
        auto instance = osvtest::loadPlugin (osvtest::fixture (fixtureName), 48000.0, 256, &error);
        ASSERT_TRUE (host().load (b, s, std::move (instance), error)) << error;
    }

    // A plug-in saved in a session but not installed here.
    void missing (int b, int s, const char* pluginName)
    {
        auto& info = host().slots[b][s];
        info.description.name = pluginName;
        info.instance.reset();
    }

    float value (const juce::String& id) { return processor->parameters.getRawParameterValue (id)->load(); }
    void set (const juce::String& id, float v)
    {
        auto* p = processor->parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    static juce::MouseEvent event (juce::Component& c, juce::Point<int> down, juce::Point<int> at,
                                   juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                                 down.toFloat(), now, 1, at != down);
    }

    static void click (juce::Component& c, juce::Point<int> at,
                       juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        c.mouseDown (event (c, at, at, mods));
        c.mouseUp (event (c, at, at, mods));
    }

    // Presses slot (b, s) at (60, 12), moves in four steps to `to` (body coordinates) and releases
    // unless `release` is false. Returns the slot.
    osv::BandColumn::Slot& drag (int b, int s, juce::Point<int> to, bool release = true)
    {
        auto& source = slot (b, s);
        const juce::Point<int> down { 60, 12 };
        const auto end = source.getLocalPoint (&body, to);
        source.mouseDown (event (source, down, down));
        for (int i = 1; i <= 4; ++i)
            source.mouseDrag (event (source, down, down + (end - down) * i / 4));
        if (release)
            source.mouseUp (event (source, down, end));
        return source;
    }

    // A point on slot position s of column b, in body coordinates.
    static juce::Point<int> onSlot (int b, int s) { return { b * kPitch + 150, 34 + 27 * s + 12 }; }

    std::unique_ptr<OskaveraAudioProcessor> processor;
    juce::Component body;
    std::unique_ptr<osv::BandColumn> columns[5];
    std::vector<Call> chosen, opened, removed;
};

} // namespace

//==============================================================================
TEST_F (ColumnFixture, StandardColumnLayout)
{
    auto& c = *columns[1];
    EXPECT_EQ (c.headerArea(), juce::Rectangle<int> (10, 8, 284, 20));
    EXPECT_EQ (c.slot (0).getBounds(), juce::Rectangle<int> (10, 34, 284, 24));
    EXPECT_EQ (c.slot (7).getBounds(), juce::Rectangle<int> (10, 223, 284, 24));
    EXPECT_EQ (c.soloButton().getBounds(), juce::Rectangle<int> (10, 257, 60, 24));
    EXPECT_EQ (c.muteButton().getBounds(), juce::Rectangle<int> (74, 257, 60, 24));
    EXPECT_EQ (c.bypassButton().getBounds(), juce::Rectangle<int> (10, 286, 60, 24));
    EXPECT_EQ (c.deltaButton().getBounds(), juce::Rectangle<int> (74, 286, 60, 24));
    EXPECT_EQ (c.mixKnob().getBounds(), juce::Rectangle<int> (155, 271, 49, 49));
    EXPECT_EQ (c.levelKnob().getBounds(), juce::Rectangle<int> (231, 271, 49, 49));
    EXPECT_EQ (c.mixValueArea(), juce::Rectangle<int> (138, 320, 84, 16));
    EXPECT_EQ (c.levelValueArea(), juce::Rectangle<int> (214, 320, 84, 16));

    // A taller column gives the knobs the extra height; a very short one squeezes the header.
    c.setSize (304, 404);
    EXPECT_EQ (c.levelKnob().getBounds().getCentreX(), 256);
    EXPECT_EQ (c.levelKnob().getY(), 271);
    EXPECT_EQ (c.levelKnob().getWidth(), 109);
    EXPECT_EQ (c.levelKnob().getHeight(), 109);
    EXPECT_EQ (c.levelValueArea().getY(), 380);
    c.setSize (304, 30);
    EXPECT_EQ (c.headerArea(), juce::Rectangle<int> (10, 8, 284, 14));
    for (int s = 0; s < osv::BandColumn::kSlots; ++s)
        EXPECT_EQ (c.slot (s).getHeight(), 0);
}

TEST_F (ColumnFixture, ButtonsFollowTheirParametersBothWays)
{
    auto& c = *columns[2];
    const std::vector<std::pair<juce::TextButton*, juce::String>> table {
        { &c.soloButton(), "solo2" }, { &c.muteButton(), "mute2" },
        { &c.bypassButton(), "bypass2" }, { &c.deltaButton(), "delta2" } };

    for (auto& [button, id] : table)
    {
        SCOPED_TRACE (id.toStdString());
        EXPECT_FALSE (button->getToggleState());

        click (*button, { 30, 12 });
        EXPECT_EQ (value (id), 1.0f);
        EXPECT_TRUE (button->getToggleState());
        // The neighbour's parameter is untouched.
        EXPECT_EQ (value (id.dropLastCharacters (1) + "1"), 0.0f);

        set (id, 0.0f);
        EXPECT_FALSE (button->getToggleState());
        set (id, 1.0f);
        EXPECT_TRUE (button->getToggleState());
        click (*button, { 30, 12 });
        EXPECT_EQ (value (id), 0.0f);
    }
}

// What the host hears of one parameter: "b" a gesture begins, "v" a value, "e" it ends.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    explicit GestureLog (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureLog() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override { log << "v"; }
    void parameterGestureChanged (int, bool starting) override { log << (starting ? "b" : "e"); }
    juce::AudioProcessorParameter& parameter;
    juce::String log;
};

// An Alt-click reset once reached the host as a bare edit, outside any gesture.
TEST_F (ColumnFixture, KnobsFollowTheirParametersBothWaysAndEveryChangeIsAGesture)
{
    auto& c = *columns[3];
    set ("mix3", 30.0f);
    set ("level3", -6.0f);
    EXPECT_NEAR (c.mixKnob().getValue(), 30.0, 0.01);
    EXPECT_NEAR (c.levelKnob().getValue(), -6.0, 0.01);

    // A drag upwards raises the value.
    GestureLog mix (*processor->parameters.getParameter ("mix3"));
    const juce::Point<int> centre { 24, 24 };
    c.mixKnob().mouseDown (event (c.mixKnob(), centre, centre));
    c.mixKnob().mouseDrag (event (c.mixKnob(), centre, centre + juce::Point<int> (0, -25)));
    c.mixKnob().mouseDrag (event (c.mixKnob(), centre, centre + juce::Point<int> (0, -50)));
    c.mixKnob().mouseUp (event (c.mixKnob(), centre, centre + juce::Point<int> (0, -50)));
    EXPECT_GT (value ("mix3"), 35.0f);
    EXPECT_EQ (value ("mix2"), 100.0f);
    EXPECT_EQ (mix.log, "bvve");

    const auto alt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    GestureLog level (*processor->parameters.getParameter ("level3"));
    mix.log.clear();
    click (c.mixKnob(), centre, alt);
    EXPECT_FLOAT_EQ (value ("mix3"), 100.0f);
    click (c.levelKnob(), centre, alt);
    EXPECT_NEAR (value ("level3"), 0.0f, 1e-4f);
    EXPECT_EQ (mix.log, "bve");
    EXPECT_EQ (level.log, "bve");
}

//==============================================================================
TEST_F (ColumnFixture, ClicksOnSlotsGoToTheRightPlace)
{
    load (1, 2, "OsvGain");

    // Empty slot: the manager for this band and slot.
    click (slot (4, 5), { 150, 12 });
    click (slot (1, 0), { 5, 12 });  // even in the dot zone
    EXPECT_EQ (chosen, (std::vector<Call> { { 4, 5 }, { 1, 0 } }));

    // Occupied slot: name opens, remove mark removes, dot switches off and on again.
    click (slot (1, 2), { 150, 12 });
    click (slot (1, 2), { 284 - 10, 12 });
    EXPECT_EQ (opened, (std::vector<Call> { { 1, 2 } }));
    EXPECT_EQ (removed, (std::vector<Call> { { 1, 2 } }));
    EXPECT_FALSE (host().slots[1][2].isEmpty());  // removing is the editor's business

    click (slot (1, 2), { 10, 12 });
    EXPECT_FALSE (host().slots[1][2].on);
    click (slot (1, 2), { 10, 12 });
    EXPECT_TRUE (host().slots[1][2].on);

    // Moving by less than 5 pixels is still a click.
    auto& s = slot (1, 2);
    s.mouseDown (event (s, { 150, 12 }, { 150, 12 }));
    s.mouseDrag (event (s, { 150, 12 }, { 153, 15 }));
    s.mouseUp (event (s, { 150, 12 }, { 153, 15 }));
    EXPECT_EQ (opened.size(), 2u);
    EXPECT_EQ (columns[1]->dropIndex(), -1);
    EXPECT_EQ (name (1, 2), "OsvGain");
}

TEST_F (ColumnFixture, AMissingPluginShowsItsNameAndOnlyItsRemoveMarkWorks)
{
    missing (2, 4, "Ghost Reverb");
    EXPECT_EQ (slot (2, 4).shownText(), "MISSING: Ghost Reverb");
    setEnglish (false);
    EXPECT_EQ (slot (2, 4).shownText(), "FALTA: Ghost Reverb");
    setEnglish (true);

    click (slot (2, 4), { 150, 12 });
    click (slot (2, 4), { 10, 12 });
    EXPECT_TRUE (opened.empty());
    EXPECT_TRUE (chosen.empty());
    EXPECT_TRUE (host().slots[2][4].on);
    click (slot (2, 4), { 280, 12 });
    EXPECT_EQ (removed, (std::vector<Call> { { 2, 4 } }));

    load (2, 0, "OsvGain");
    EXPECT_EQ (slot (2, 0).shownText(), "OsvGain");
    EXPECT_EQ (slot (2, 1).shownText(), "");

    // Its tooltip says why it does not run, as the session recorded it.
    struct Case { const char* code; const char* reason; };
    for (const auto& c : { Case { osv::SlotInfo::kCannotLoad, "This plugin isn't on this computer" },
                           Case { osv::SlotInfo::kRefusesStereo, "This plugin doesn't support stereo" },
                           Case { osv::SlotInfo::kNoAudioInput, "This plugin has no audio input" },
                           Case { osv::SlotInfo::kUnconnectedPorts, "This plugin has ports OSKAVERA can't connect" } })
    {
        missing (3, 1, "Refused");
        host().slots[3][1].unavailable = c.code;
        EXPECT_EQ (slot (3, 1).getTooltip(), juce::String (c.reason)
                   + "; its settings are kept as they were with the session\n" + juce::String::fromUTF8 (u8"× = remove"));
    }
}

//==============================================================================
TEST_F (ColumnFixture, DraggingWithinABandReorders)
{
    load (0, 0, "OsvGain");
    load (0, 1, "OsvLatency64");

    // Dropping a slot on its own place changes nothing and publishes nothing.
    const auto* before = host().pending.load();
    drag (0, 1, onSlot (0, 1) + juce::Point<int> (40, 0));
    EXPECT_EQ (host().pending.load(), before);
    EXPECT_EQ (name (0, 1), "OsvLatency64");

    // While dragging, the outline follows the mouse; above the first slot and below the last clamp.
    drag (0, 0, onSlot (0, 4), false);
    EXPECT_EQ (columns[0]->dropIndex(), 4);
    EXPECT_EQ (columns[0]->dropTarget(), columns[0].get());
    for (auto [y, expected] : std::vector<std::pair<int, int>> { { 34 - 26, 0 }, { 34 - 27, 0 }, { 0, 0 },
                                                                  { 34 + 27 * 7 + 2, 7 }, { 340, 7 } })
    {
        auto& s = slot (0, 0);
        s.mouseDrag (event (s, { 60, 12 }, s.getLocalPoint (&body, juce::Point<int> (150, y))));
        EXPECT_EQ (columns[0]->dropIndex(), expected) << y;
    }

    // Slot 0 to position 7: the former slot 1 moves up, the empties in between follow.
    drag (0, 0, onSlot (0, 7));
    EXPECT_EQ (name (0, 0), "OsvLatency64");
    for (int s = 1; s < 7; ++s)
        EXPECT_TRUE (host().slots[0][s].isEmpty()) << s;
    EXPECT_EQ (name (0, 7), "OsvGain");
    EXPECT_EQ (columns[0]->dropIndex(), -1);
    EXPECT_EQ (columns[0]->dropTarget(), nullptr);
}

// Right- and middle-clicks once acted like left clicks (a right-click on the remove mark removed the plug-in,
// with no undo), and a drag released outside every column moved the slot anyway.
TEST_F (ColumnFixture, OnlyTheLeftButtonActsAndADragReleasedOutsideEveryColumnChangesNothing)
{
    load (0, 0, "OsvGain");
    auto& source = slot (0, 0);
    const juce::Point<int> points[] = { { source.getWidth() - 4, 12 }, { 60, 12 }, { 4, 12 } };  // ×, name, dot
    for (auto button : { juce::ModifierKeys::rightButtonModifier, juce::ModifierKeys::middleButtonModifier })
        for (auto at : points)
            click (source, at, juce::ModifierKeys (button));
    EXPECT_EQ (name (0, 0), "OsvGain");
    EXPECT_TRUE (host().slots[0][0].on);
    EXPECT_TRUE (removed.empty());
    EXPECT_TRUE (opened.empty());

    const auto* before = host().pending.load();
    for (auto outside : { juce::Point<int> (150, 400), juce::Point<int> (-60, 100), juce::Point<int> (kPitch - 3, 100) })
    {
        SCOPED_TRACE (outside.toString());
        drag (0, 0, outside);
        EXPECT_EQ (name (0, 0), "OsvGain");
        EXPECT_EQ (host().pending.load(), before);
        for (auto& c : columns)
        {
            EXPECT_EQ (c->dropIndex(), -1);
            EXPECT_EQ (c->dropTarget(), nullptr);
        }
    }
    EXPECT_TRUE (opened.empty());

    // Through a column and out again: the marks go with the mouse.
    drag (0, 0, onSlot (1, 3), false);
    EXPECT_EQ (columns[0]->dropTarget(), columns[1].get());
    source.mouseDrag (event (source, { 60, 12 }, source.getLocalPoint (&body, juce::Point<int> (150, 400))));
    EXPECT_EQ (columns[0]->dropTarget(), nullptr);
    EXPECT_EQ (columns[1]->dropIndex(), -1);
    source.mouseUp (event (source, { 60, 12 }, source.getLocalPoint (&body, juce::Point<int> (150, 400))));
    EXPECT_TRUE (host().slots[1][3].isEmpty());
}

TEST_F (ColumnFixture, DraggingToAnotherBandCopies)
{
    load (0, 0, "OsvGain");
    load (2, 3, "OsvLatency64");
    host().slots[0][0].on = false;

    // Passing over column 1 and ending on column 2: column 1's outline is taken away again.
    auto& source = drag (0, 0, onSlot (1, 5), false);
    EXPECT_EQ (columns[1]->dropIndex(), 5);
    source.mouseDrag (event (source, { 60, 12 }, source.getLocalPoint (&body, onSlot (2, 3))));
    EXPECT_EQ (columns[1]->dropIndex(), -1);
    EXPECT_EQ (columns[2]->dropIndex(), 3);
    source.mouseUp (event (source, { 60, 12 }, source.getLocalPoint (&body, onSlot (2, 3))));

    EXPECT_EQ (name (0, 0), "OsvGain");  // the original stays
    EXPECT_EQ (name (2, 3), "OsvGain");
    EXPECT_FALSE (host().slots[2][3].on);
    EXPECT_NE (host().slots[2][3].instance, host().slots[0][0].instance);
    EXPECT_EQ (name (2, 4), "OsvLatency64");  // shifted towards the nearest empty slot
    EXPECT_EQ (columns[2]->dropIndex(), -1);
    EXPECT_TRUE (columns[2]->warning().isEmpty());

    // A column that is hidden takes no drop: the slot goes back to its own band.
    columns[3]->setVisible (false);
    drag (0, 0, onSlot (3, 2));
    EXPECT_TRUE (host().slots[3][2].isEmpty());
}

TEST_F (ColumnFixture, AFullBandTakesNoCopyButStillReorders)
{
    load (0, 0, "OsvGain");
    for (int s = 0; s < 8; ++s)
        missing (3, s, ("Kept " + juce::String (s)).toRawUTF8());
    const auto* before = host().pending.load();

    drag (0, 0, onSlot (3, 2), false);
    EXPECT_EQ (columns[3]->dropIndex(), -1);
    EXPECT_EQ (columns[0]->dropTarget(), columns[3].get());
    slot (0, 0).mouseUp (event (slot (0, 0), { 60, 12 }, slot (0, 0).getLocalPoint (&body, onSlot (3, 2))));
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ (name (3, s), "Kept " + juce::String (s));
    EXPECT_EQ (host().pending.load(), before);
    EXPECT_TRUE (columns[3]->warning().isEmpty());

    drag (3, 0, onSlot (3, 2));
    EXPECT_EQ (name (3, 0), "Kept 1");
    EXPECT_EQ (name (3, 2), "Kept 0");
}

TEST_F (ColumnFixture, ARefusedCopyWarnsInTheTargetForThreeSeconds)
{
    load (0, 0, "OsvGain");
    host().factory = [] (const juce::PluginDescription&) { return std::unique_ptr<juce::AudioPluginInstance>(); };

    drag (0, 0, onSlot (2, 1));
    EXPECT_TRUE (host().slots[2][1].isEmpty());
    EXPECT_EQ (columns[2]->warning(), "Couldn't open the plugin");
    EXPECT_TRUE (columns[0]->warning().isEmpty());

    osvtest::pumpMessages (3200);
    EXPECT_TRUE (columns[2]->warning().isEmpty());

    // A newer warning is not cleared by the older one's timer.
    columns[2]->avisar ("first");
    osvtest::pumpMessages (1500);
    columns[2]->avisar ("second");
    osvtest::pumpMessages (1700);
    EXPECT_EQ (columns[2]->warning(), "second");
    osvtest::pumpMessages (1500);
    EXPECT_TRUE (columns[2]->warning().isEmpty());
}

//==============================================================================
TEST_F (ColumnFixture, HeaderRangesFollowTheCrossovers)
{
    set ("bands", 1.0f);  // 3 bands
    set ("cut1", 120.0f);
    set ("cut2", 2500.0f);
    const juce::String dash (juce::CharPointer_UTF8 (" \xe2\x80\x93 "));
    EXPECT_EQ (columns[0]->rangeText(), "< 120 Hz");
    EXPECT_EQ (columns[1]->rangeText(), "120 Hz" + dash + "2.5 kHz");
    EXPECT_EQ (columns[2]->rangeText(), "> 2.5 kHz");
    setEnglish (false);
    EXPECT_EQ (columns[1]->rangeText(), "120 Hz" + dash + "2,5 kHz");
    EXPECT_EQ (columns[2]->rangeText(), "> 2,5 kHz");
    // A column at or above the band count counts itself in.
    EXPECT_EQ (columns[4]->shownBands(), 5);
    EXPECT_EQ (columns[1]->shownBands(), 3);
}

TEST_F (ColumnFixture, GrabOfAColumnWithAFewSlots)
{
    load (1, 0, "OsvGain");
    load (1, 1, "OsvLatency64");
    load (1, 2, "OsvGain");
    click (slot (1, 2), { 10, 12 });  // switched off
    missing (1, 4, "Ghost Reverb");
    set ("bands", 2.0f);
    set ("level1", 3.5f);
    set ("mix1", 70.0f);
    set ("solo1", 1.0f);
    columns[1]->markDrop (5);

    const auto image = columns[1]->createComponentSnapshot (columns[1]->getLocalBounds(), true, 2.0f);
    auto file = juce::File (OSV_GRAB_DIR).getChildFile ("band_column.png");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // The name of a switched-off plug-in is written dimmer than that of one that is on: the
    // brightest pixel of each name is compared with the palette's text and dimmed text.
    const auto brightest = [&] (int s)
    {
        const auto area = (slot (1, s).getBounds().withTrimmedLeft (24).withWidth (60)) * 2;
        float best = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                best = juce::jmax (best, image.getPixelAt (x, y).getPerceivedBrightness());
        return best;
    };
    EXPECT_NEAR (brightest (0), ui::text.getPerceivedBrightness(), 0.06f);
    EXPECT_NEAR (brightest (2), ui::textDim.getPerceivedBrightness(), 0.06f);
}
