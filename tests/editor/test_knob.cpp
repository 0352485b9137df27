/*
 * Drives a knob through hand-built JUCE mouse events, without a window or message loop, and checks
 * the value it ends on. The fixture is also the knob's listener, so tests can tell a value change
 * from a drag start by two counters. A gesture runs as press, one or more moves, then release,
 * with the modifier keys chosen separately for each event. The tests cover Alt-click, stray
 * movement after it, and coarse and fine dragging.
 */
#include "editor/Knob.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A knob as a band column sets up its MIX knob: 0 … 100 %, double-click back to 100, starting at 50.
struct KnobFixture : ::testing::Test, juce::Slider::Listener
{
    KnobFixture()
    {
        osvtest::initialiseJuce();
        knob.setRange (0.0, 100.0);
        knob.setDoubleClickReturnValue (true, 100.0);
        // Set silently, so both counters are still zero when a test body starts.
        knob.setValue (50.0, juce::dontSendNotification);
        knob.setBounds (0, 0, 40, 40);
        knob.addListener (this);
    }
    ~KnobFixture() override { knob.removeListener (this); }

    void sliderValueChanged (juce::Slider*) override { ++changes; }
    void sliderDragStarted (juce::Slider*) override { ++dragsStarted; }

    // The left button is part of every combination, including the ones used for release events.
    static juce::ModifierKeys mods (bool shift, bool alt = false)
    {
        return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                   | (shift ? juce::ModifierKeys::shiftModifier : 0)
                                   | (alt ? juce::ModifierKeys::altModifier : 0));
    }

    // What a mouse gives the knob: pressed at `down`, now at `at`.
    juce::MouseEvent event (juce::Point<float> down, juce::Point<float> at, juce::ModifierKeys modifiers)
    {
        const auto now = juce::Time::getCurrentTime();
        // The knob is both the event's component and its originator, so positions are in its own
        // coordinates. The last argument marks the mouse as moved as soon as the position differs
        // from the press.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, modifiers,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &knob, &knob, now, down, now, 1, at != down);
    }

    // Press at the centre with `atDown`, move by (dx, dy) in equal steps, one per entry of `during`
    // (the modifiers held at that step), release.
    void drag (float dx, float dy, juce::ModifierKeys atDown, const std::vector<juce::ModifierKeys>& during)
    {
        const juce::Point<float> down { 20.0f, 20.0f };
        knob.mouseDown (event (down, down, atDown));
        for (size_t i = 0; i < during.size(); ++i)
        {
            // Shares end at exactly 1, so the last move covers the full distance: three steps of
            // dx = 25 land at about 8.3, 16.7 and 25 pixels.
            const float share = (float) (i + 1) / (float) during.size();
            knob.mouseDrag (event (down, down + juce::Point<float> (dx * share, dy * share), during[i]));
        }
        knob.mouseUp (event (down, down + juce::Point<float> (dx, dy), during.empty() ? atDown : during.back()));
    }

    osv::Knob knob;
    int changes = 0;
    int dragsStarted = 0;
};
} // namespace

TEST_F (KnobFixture, AltClickSetsTheDoubleClickValueAtOnceWithoutADrag)
{
    const juce::Point<float> at { 20.0f, 20.0f };
    knob.mouseDown (event (at, at, mods (false, true)));

    // Already there when mouseDown returns, listeners told on the spot (no message loop ran).
    EXPECT_DOUBLE_EQ (knob.getValue(), 100.0);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (dragsStarted, 0);

    knob.mouseUp (event (at, at, mods (false, true)));
    EXPECT_DOUBLE_EQ (knob.getValue(), 100.0);
}

TEST_F (KnobFixture, MovingTheMouseAfterAnAltClickChangesNothing)
{
    // An ordinary drag first, so that the slider has drag state left over that a stray move could
    // pick up again.
    drag (-25.0f, 0.0f, mods (false), { mods (false) });
    // 25 pixels to the left take 10 off the starting 50.
    ASSERT_NEAR (knob.getValue(), 40.0, 1e-9);
    ASSERT_EQ (dragsStarted, 1);

    for (bool altHeld : { true, false })
    {
        // Starts away from 100, so the second pass cannot succeed on the value left by the first.
        knob.setValue (30.0, juce::dontSendNotification);
        const juce::Point<float> down { 20.0f, 20.0f };
        knob.mouseDown (event (down, down, mods (false, true)));
        // Left 10 and down 7 would lower the value by 6.8 if this counted as a coarse drag.
        knob.mouseDrag (event (down, down + juce::Point<float> (-10.0f, 7.0f), mods (false, altHeld)));
        knob.mouseUp (event (down, down + juce::Point<float> (-10.0f, 7.0f), mods (false, altHeld)));
        EXPECT_DOUBLE_EQ (knob.getValue(), 100.0) << (altHeld ? "Alt held" : "Alt released") << " while moving";
    }
    EXPECT_EQ (dragsStarted, 1);
}

TEST_F (KnobFixture, DragMovesAFixedShareOfTheRangePerPixelChosenAtMouseDown)
{
    struct Case
    {
        const char* what;
        bool shiftAtDown;
        float dx, dy;
        std::vector<bool> shiftDuring;
        double expected;
    };
    // Coarse dragging moves 0.4 per pixel on this range (25 pixels give 10) and fine dragging a
    // tenth of that, 0.04 (25 pixels give 1). Right and up raise the value, left and down lower
    // it. The order matters for the last case, which has to follow a fine drag on the same knob.
    const Case cases[] = {
        { "right", false, 25.0f, 0.0f, { false }, 60.0 },
        { "up", false, 0.0f, -25.0f, { false }, 60.0 },
        { "down", false, 0.0f, 25.0f, { false }, 40.0 },
        { "right and up add up", false, 10.0f, -15.0f, { false }, 60.0 },
        { "left past the end stops there", false, -400.0f, 0.0f, { false }, 0.0 },
        { "fine right", true, 25.0f, 0.0f, { true }, 51.0 },
        { "fine down", true, 0.0f, 250.0f, { true }, 40.0 },
        { "Shift pressed during the drag keeps it coarse", false, 25.0f, 0.0f, { false, true, true }, 60.0 },
        { "Shift released during the drag keeps it fine", true, 25.0f, 0.0f, { true, false, false }, 51.0 },
        { "a plain drag after a fine one is coarse again", false, 25.0f, 0.0f, { false }, 60.0 },
    };
    for (const auto& c : cases)
    {
        knob.setValue (50.0, juce::dontSendNotification);
        std::vector<juce::ModifierKeys> during;
        for (bool s : c.shiftDuring)
            during.push_back (mods (s));

        drag (c.dx, c.dy, mods (c.shiftAtDown), during);
        EXPECT_NEAR (knob.getValue(), c.expected, 1e-9) << c.what;
    }
}
