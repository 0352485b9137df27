// The spectrum view of a running processor, a knob and buttons in both look-and-feels, in a window on
// a real (virtual) X display, grabbed from the X server itself (xwd -root, then ImageMagick's convert
// to PNG): the curve's peak, the handles and the palette colours must be where and what the view says,
// before and after a theme change. The grabs stay in OSV_GRAB_DIR.
#include "appearance/KnobPainter.h"
#include "appearance/LookAndFeels.h"
#include "appearance/Palette.h"
#include "appearance/ThemeFollower.h"
#include "vocabulary/BandRoles.h"
#include "editor/Spectrum.h"
#include "engine/PluginProcessor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <thread>

namespace
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 480;  // 10 ms
constexpr double kSineHz = 1000.0;
const float kCuts[] { 120.0f, 600.0f, 2500.0f, 8000.0f };

// The processor as a host runs it: prepared on the message thread, processBlock called from a thread
// of its own at about real-time pace with a full-scale sine.
struct RunningProcessor
{
    OskaveraAudioProcessor processor;
    std::atomic<bool> running { true };
    std::thread audio;

    RunningProcessor()
    {
        processor.setRateAndBufferSizeDetails (kRate, kBlock);
        set ("bands", 3.0f);  // 5 bands
        osvtest::pumpMessages (30);
        for (int i = 0; i < 4; ++i)
            set ("cut" + juce::String (i + 1), kCuts[i]);
        processor.prepareToPlay (kRate, kBlock);
        audio = std::thread ([this] {
            juce::AudioBuffer<float> buffer (2, kBlock);
            juce::MidiBuffer midi;
            double phase = 0.0;
            while (running)
            {
                for (int i = 0; i < kBlock; ++i)
                {
                    const float v = (float) std::sin (phase);
                    phase = std::fmod (phase + 2.0 * juce::MathConstants<double>::pi * kSineHz / kRate,
                                       2.0 * juce::MathConstants<double>::pi);
                    buffer.setSample (0, i, v);
                    buffer.setSample (1, i, v);
                }
                processor.processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        });
    }
    ~RunningProcessor()
    {
        running = false;
        audio.join();
    }
    void set (const juce::String& id, float plain)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }
};

// What an editor would hold: the spectrum strip, a knob painted by fam::drawKnobIn, buttons in both
// look-and-feels, a 33 ms timer that updates the view and follows the theme generation.
struct Board : juce::Component, juce::Timer
{
    static constexpr int kWidth = 1400, kHeight = 330;
    const juce::Rectangle<int> spectrumArea { 36, 20, 1328, 176 };
    const juce::Rectangle<float> knobArea { 60.0f, 220.0f, 80.0f, 80.0f };
    static constexpr float kKnobPosition = 0.75f;

    ui::TurquesaLookAndFeel look;
    WarnLookAndFeel warnLook;
    osv::Spectrum spectrum;
    juce::TextButton solo { "SOLO" }, plain { "MENU" }, bypass { "BYPASS" };
    ui::ThemeFollower follower { *this, { &look, &warnLook } };

    explicit Board (OskaveraAudioProcessor& processor) : spectrum (processor)
    {
        setLookAndFeel (&look);
        addAndMakeVisible (spectrum);
        for (auto* b : { &solo, &plain, &bypass })
            addAndMakeVisible (b);
        solo.setClickingTogglesState (true);
        solo.setToggleState (true, juce::dontSendNotification);
        bypass.setClickingTogglesState (true);
        bypass.getProperties().set ("dot", true);
        bypass.setToggleState (true, juce::dontSendNotification);
        bypass.setLookAndFeel (&warnLook);
        setSize (kWidth, kHeight);
        follower.refresh();
        startTimer (33);
    }
    ~Board() override
    {
        stopTimer();
        bypass.setLookAndFeel (nullptr);
        setLookAndFeel (nullptr);
    }
    void resized() override
    {
        spectrum.setBounds (spectrumArea);
        solo.setBounds (200, 230, 90, 26);
        plain.setBounds (300, 230, 90, 26);
        bypass.setBounds (400, 230, 110, 26);
    }
    void paint (juce::Graphics& g) override
    {
        g.fillAll (ui::bg);
        fam::drawKnobIn (g, knobArea, kKnobPosition, -1.0f, ui::accent, { ui::panel2, ui::text, ui::textDim }, true, true);
    }
    void timerCallback() override
    {
        follower.poll();
        spectrum.update();
    }
};

// Largest channel difference.
int distance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

::testing::AssertionResult colourNear (const juce::Image& shot, juce::Point<int> at, juce::Colour expected, int tolerance,
                                       const char* what)
{
    const auto seen = shot.getPixelAt (at.x, at.y);
    if (distance (seen, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " at " << at.x << "," << at.y << ": " << seen.toDisplayString (false)
                                         << " instead of " << expected.toDisplayString (false);
}

// Everything the grab must show for the palette of the moment.
void checkGrab (const juce::Image& shot, Board& board, const char* palette)
{
    SCOPED_TRACE (palette);
    ASSERT_TRUE (shot.isValid());
    auto& view = board.spectrum;
    const auto origin = view.getScreenPosition();
    const int p = view.plotHeight();
    auto at = [&] (float x, float y) { return origin + juce::Point<int> ((int) x, (int) y); };

    // Empty plot: the panel colour; the fill under the peak: the band colour at 0.2 over the panel.
    EXPECT_TRUE (colourNear (shot, at (10.0f, 55.0f), ui::panel, 2, "empty plot"));
    const int peakBand = 2;  // 1 kHz lies between the second and third crossovers
    const auto peakColour = osv::roleColour (osv::bandRole (5, peakBand));
    EXPECT_TRUE (colourNear (shot, at (view.xOf (kSineHz) + 3.0f, (float) p - 50.0f),
                             ui::panel.interpolatedWith (peakColour, 0.2f), 3, "fill under the peak"));

    // The curve's peak: the topmost pixel in the band colour across the band's columns lies at 1 kHz,
    // near the top of the plot (0 dB, less the window's scalloping at 48 kHz).
    int peakX = -1, peakY = p;
    for (int x = (int) view.xOf (kCuts[1]) + 6; x < (int) view.xOf (kCuts[2]) - 6; ++x)
        for (int y = 0; y < peakY; ++y)
            if (distance (shot.getPixelAt (origin.x + x, origin.y + y), peakColour) <= 24)
            {
                peakX = x;
                peakY = y;
                break;
            }
    EXPECT_NEAR (peakX, view.xOf (kSineHz), 3.0f);
    EXPECT_NEAR (peakY, view.yOf (0.0f), 3.0f);

    // Handles: a bar in the text colour at 0.7 over the panel at each crossover; the label box in
    // the plates colour beside it.
    for (int j = 0; j < 4; ++j)
    {
        SCOPED_TRACE ("handle " + juce::String (j));
        const float x = view.xOf (kCuts[j]);
        int brightest = -1, best = -1;
        for (int dx = -4; dx <= 4; ++dx)
        {
            const int level = shot.getPixelAt (origin.x + (int) x + dx, origin.y + 40).getBrightness() * 1000;
            if (level > best)
            {
                best = level;
                brightest = (int) x + dx;
            }
        }
        EXPECT_NEAR (brightest, x, 1.0f);
        const auto bar = shot.getPixelAt (origin.x + brightest, origin.y + 40);
        EXPECT_GT (distance (bar, ui::panel), 40) << bar.toDisplayString (false);
        EXPECT_LE (distance (bar, ui::panel.interpolatedWith (ui::text, 0.7f)), 60) << bar.toDisplayString (false);
        EXPECT_TRUE (colourNear (shot, at (x - 26.0f, (float) p - 18.0f), ui::panel2, 2, "label box"));
    }

    // Knob: the cap in the body colour, the value arc in the accent at the position's angle.
    const auto knob = board.knobArea.translated ((float) board.getScreenX(), (float) board.getScreenY());
    const auto centre = knob.getCentre();
    const float r = knob.getWidth() * 0.5f;
    EXPECT_TRUE (colourNear (shot, (centre + juce::Point<float> (-r * 0.4f, r * 0.3f)).toInt(), ui::panel2, 3, "knob cap"));
    const float angle = juce::MathConstants<float>::pi * (1.25f + 1.5f * 0.5f);  // halfway along the arc drawn
    EXPECT_TRUE (colourNear (shot, (centre + juce::Point<float> (r * std::sin (angle), -r * std::cos (angle))).toInt(),
                             ui::accent, 12, "knob value arc"));

    // Buttons: a lit Turquesa button, a plain one, a lit warning button.
    auto inside = [] (juce::Component& c) { return c.getScreenPosition() + juce::Point<int> (4, c.getHeight() / 2); };
    EXPECT_TRUE (colourNear (shot, inside (board.solo), ui::panel2.interpolatedWith (ui::accent, 0.2f), 2, "lit button"));
    EXPECT_TRUE (colourNear (shot, inside (board.plain), ui::panel2, 2, "plain button"));
    EXPECT_TRUE (colourNear (shot, inside (board.bypass), ui::panel2.interpolatedWith (ui::warn, 0.2f), 2, "lit warning button"));
    EXPECT_TRUE (colourNear (shot, board.getScreenPosition() + juce::Point<int> (20, 300), ui::bg, 2, "window background"));
}

TEST (Display, SpectrumKnobAndButtonsOnTheXServerFollowAThemeChange)
{
    ASSERT_TRUE (osvtest::installXErrorHandler());
    osvtest::initialiseJuce();
    const auto original = ui::currentPalette();
    {
        RunningProcessor running;
        Board board (running.processor);
        board.setTopLeftPosition (40, 40);
        board.addToDesktop (0);
        board.setVisible (true);
        osvtest::pumpMessages (1500);  // the curve has risen and settled
        checkGrab (osvtest::grabScreen (juce::File (OSV_GRAB_DIR), "display_turquesa"), board, "Turquesa");

        ui::setPalette ({ juce::Colour (0xff14101c), juce::Colour (0xff241c34), juce::Colour (0xff3a2e52),
                          juce::Colour (0xffe0a030), juce::Colour (0xff80c8ff), juce::Colour (0xfff4f0fa),
                          juce::Colour (0xff9a90b0), juce::Colour (0xffc080ff) });
        ++ui::tema::generacion();
        osvtest::pumpMessages (400);
        checkGrab (osvtest::grabScreen (juce::File (OSV_GRAB_DIR), "display_theme"), board, "changed palette");
        board.removeFromDesktop();
    }
    ui::setPalette (original);
    ++ui::tema::generacion();
}
} // namespace
