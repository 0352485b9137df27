// The spectrum view against a running processor: levels of a full-scale sine through the feed
// (0 dB at 1 kHz, tilted ±3 dB an octave away), the fall while no audio arrives, handle hit-testing,
// dragging crossovers through the host-notifying setter, and no allocation in update or paint beyond
// what drawing itself needs.
#include "dsp/Cuts.h"
#include "editor/Spectrum.h"
#include "engine/PluginProcessor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cmath>
#include <memory>
#include <vector>

//==============================================================================
// Allocation counter: every malloc, calloc and realloc of the calling thread while counting is on
// (operator new goes through malloc), and the largest of them apart from JUCE's stroke scratch.
namespace
{
thread_local bool counting = false;
std::atomic<long> allocations { 0 };
std::atomic<size_t> largest { 0 };

constexpr size_t kStrokeScratchBytes = 776 * 48;  // see the paint test

void note (size_t size)
{
    ++allocations;
    if (size > largest && size != kStrokeScratchBytes)
        largest = size;
}

struct CountAllocations
{
    CountAllocations() { allocations = 0; largest = 0; counting = true; }
    ~CountAllocations() { counting = false; }
    long count() const { return allocations.load(); }
    size_t largestSize() const { return largest.load(); }
};
} // namespace

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* malloc (size_t size)
{
    if (counting)
        note (size);
    return __libc_malloc (size);
}
extern "C" void* calloc (size_t n, size_t size)
{
    if (counting)
        note (n * size);
    return __libc_calloc (n, size);
}
extern "C" void* realloc (void* p, size_t size)
{
    if (counting)
        note (size);
    return __libc_realloc (p, size);
}

//==============================================================================
namespace
{
constexpr int kWidth = 1328, kHeight = 176;  // the strip's size in the editor at zoom 1
constexpr int kTickSamples = 1600;           // 33 ms at 48 kHz
constexpr int kBlock = 512;

// A prepared stereo processor with the view on it, at kWidth × kHeight.
struct SpectrumFixture : ::testing::Test
{
    std::unique_ptr<OskaveraAudioProcessor> processor;
    std::unique_ptr<osv::Spectrum> view;
    double rate = 48000.0, phase = 0.0;

    void open (double sampleRate, int bands)
    {
        osvtest::initialiseJuce();
        rate = sampleRate;
        processor = std::make_unique<OskaveraAudioProcessor>();
        // As a host does: the rate first (getSampleRate, which the view reads), then prepare.
        processor->setRateAndBufferSizeDetails (rate, kBlock);
        processor->prepareToPlay (rate, kBlock);
        setBands (bands);
        view = std::make_unique<osv::Spectrum> (*processor);
        view->setBounds (0, 0, kWidth, kHeight);
    }
    void TearDown() override
    {
        view.reset();
        processor.reset();
    }

    void set (const juce::String& id, float plain)
    {
        auto* p = processor->parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }
    float get (const juce::String& id) const
    {
        auto* p = processor->parameters.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }
    // The band count's own reaction (new cuts derived on the message thread) is let through first,
    // so that cuts set afterwards stay as set.
    void setBands (int bands)
    {
        set ("bands", (float) (bands - 2));
        osvtest::pumpMessages (30);
    }
    void setCuts (std::vector<float> hz)
    {
        for (size_t i = 0; i < hz.size(); ++i)
            set ("cut" + juce::String ((int) i + 1), hz[i]);
    }

    // One timer tick's worth of a full-scale sine through the processor, then one update.
    void tick (double hz)
    {
        juce::AudioBuffer<float> buffer (2, kTickSamples);
        for (int i = 0; i < kTickSamples; ++i)
        {
            const float v = (float) std::sin (phase);
            phase = std::fmod (phase + 2.0 * juce::MathConstants<double>::pi * hz / rate, 2.0 * juce::MathConstants<double>::pi);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        osvtest::processInBlocks (*processor, buffer, kBlock);
        view->update();
    }

    int binOf (double hz) const { return (int) std::lround (hz / (rate / osv::Spectrum::kFftSize)); }

    juce::MouseEvent mouse (float downX, float x) const
    {
        const auto now = juce::Time::getCurrentTime();
        const float y = (float) kHeight * 0.5f;
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y },
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, view.get(), view.get(),
                                 now, { downX, y }, now, 1, false);
    }
    // Press at downX, drag to each of `to`, release.
    void drag (float downX, std::initializer_list<float> to, bool release = true)
    {
        view->mouseDown (mouse (downX, downX));
        for (float x : to)
            view->mouseDrag (mouse (downX, x));
        if (release)
            view->mouseUp (mouse (downX, to.size() > 0 ? *(to.end() - 1) : downX));
    }
};

//==============================================================================
// At 40960 Hz the three frequencies fall on bin centres (bins 50, 100, 200), where a full-scale sine
// through the Hann window reads exactly 0 dB before the tilt.
TEST_F (SpectrumFixture, FullScaleSineReadsZeroDecibelsAtOneKilohertzTiltedThreeDecibelsPerOctave)
{
    struct Case
    {
        double rate, hz, expectedDb, toleranceDb;
    };
    // At 48 kHz 1 kHz lies a third of a bin off the nearest centre: the Hann window's scalloping
    // costs about 0.6 dB there.
    const Case cases[] { { 40960.0, 1000.0, 0.0, 0.1 }, { 40960.0, 2000.0, 3.0, 0.1 }, { 40960.0, 500.0, -3.0, 0.1 },
                         { 48000.0, 1000.0, 0.0, 1.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.hz) + " Hz at " + juce::String (c.rate));
        open (c.rate, 3);
        for (int t = 0; t < 40; ++t)
            tick (c.hz);
        const int bin = binOf (c.hz);
        EXPECT_NEAR (view->binLevel (bin), c.expectedDb, c.toleranceDb);
        // A peak, not a plateau: an octave away the level is far down.
        EXPECT_LT (view->binLevel (bin * 2 + 7), c.expectedDb - 40.0f);
        TearDown();
    }
}

TEST_F (SpectrumFixture, WithoutAudioAZeroDecibelBinSinksToMinusNinetyInSixtyTicks)
{
    open (40960.0, 2);
    for (int t = 0; t < 40; ++t)
        tick (1000.0);
    const int bin = binOf (1000.0);
    const float start = view->binLevel (bin);
    ASSERT_NEAR (start, 0.0f, 0.1f);
    for (int t = 0; t < 59; ++t)
        view->update();
    EXPECT_GT (view->binLevel (bin), -90.0f + start - 0.01f + 1.4f);  // one tick short
    view->update();
    EXPECT_NEAR (view->binLevel (bin), start - 90.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (view->yOf (view->binLevel (bin) - 0.5f), (float) view->plotHeight());
}

//==============================================================================
TEST_F (SpectrumFixture, HandlesAreGrabbedWithinEightPixelsNotNine)
{
    open (48000.0, 5);
    setCuts ({ 100.0f, 400.0f, 1600.0f, 6400.0f });
    for (int j = 0; j < 4; ++j)
    {
        const float x = view->xOf (get ("cut" + juce::String (j + 1)));
        struct Case
        {
            float offset;
            int expected;
        };
        for (const Case c : { Case { 0.0f, j }, Case { 8.0f, j }, Case { -8.0f, j }, Case { 9.0f, -1 }, Case { -9.0f, -1 } })
        {
            SCOPED_TRACE ("handle " + juce::String (j) + " offset " + juce::String (c.offset));
            EXPECT_EQ (view->cutNear (x + c.offset), c.expected);
            view->mouseDown (mouse (x + c.offset, x + c.offset));
            EXPECT_EQ (view->draggedCut(), c.expected);
            view->mouseUp (mouse (x + c.offset, x + c.offset));
            EXPECT_EQ (view->draggedCut(), -1);
        }
    }
}

TEST_F (SpectrumFixture, OnATieTheHigherHandleWins)
{
    open (48000.0, 5);
    // Two handles on the same spot, and two a few pixels apart with the mouse exactly between them.
    setCuts ({ 100.0f, 1600.0f, 1600.0f, 6400.0f });
    const float x = view->xOf (1600.0);
    for (const float offset : { -5.0f, 0.0f, 5.0f })
        EXPECT_EQ (view->cutNear (x + offset), 2) << offset;

    view->setBounds (0, 0, 64, kHeight);  // squeezed: neighbours half an octave apart lie 3.2 px apart
    setCuts ({ 100.0f, 1000.0f, 1414.2136f, 6400.0f });
    const float a = view->xOf (get ("cut2")), b = view->xOf (get ("cut3"));
    const float middle = (a + b) * 0.5f;
    // Rounding may leave the middle a hair nearer one of them; only a strictly nearer lower handle wins.
    EXPECT_EQ (view->cutNear (middle), std::abs (middle - a) < std::abs (b - middle) ? 1 : 2);
    EXPECT_EQ (view->cutNear (a - 0.5f), 1);
    EXPECT_EQ (view->cutNear (b + 0.5f), 2);
}

//==============================================================================
// Counts, per cut parameter, value changes sent to the host and gestures.
struct HostWatch : juce::AudioProcessorParameter::Listener
{
    explicit HostWatch (OskaveraAudioProcessor& p) : processor (p)
    {
        for (int i = 0; i < 4; ++i)
            processor.parameters.getParameter ("cut" + juce::String (i + 1))->addListener (this);
    }
    ~HostWatch() override
    {
        for (int i = 0; i < 4; ++i)
            processor.parameters.getParameter ("cut" + juce::String (i + 1))->removeListener (this);
    }
    int index (int parameterIndex) const
    {
        for (int i = 0; i < 4; ++i)
            if (processor.parameters.getParameter ("cut" + juce::String (i + 1))->getParameterIndex() == parameterIndex)
                return i;
        return -1;
    }
    void parameterValueChanged (int parameterIndex, float) override { ++values[index (parameterIndex)]; }
    void parameterGestureChanged (int parameterIndex, bool starting) override
    {
        ++(starting ? begins : ends)[index (parameterIndex)];
    }

    OskaveraAudioProcessor& processor;
    int values[4] {}, begins[4] {}, ends[4] {};
};

TEST_F (SpectrumFixture, DraggingPushesNeighboursHalfAnOctaveAwayAndWritesEveryCrossoverToTheHost)
{
    struct Case
    {
        const char* what;
        int handle;
        double toHz;  // <= 0: that many pixels beyond the right edge
        std::array<double, 4> expected;
    };
    const double r = osv::kMinimumSpacing;
    const Case cases[] {
        { "up onto its neighbour", 2, 6000.0, { 100.0, 400.0, 6000.0, 6000.0 * r } },
        { "down across two neighbours", 2, 150.0, { 150.0 / r / r, 150.0 / r, 150.0, 6400.0 } },
        { "top handle past the right edge", 3, -200.0, { 100.0, 400.0, 1600.0, 20000.0 } },
        { "lower handle past the right edge", 1, -200.0, { 100.0, 20000.0 / r / r, 20000.0 / r, 20000.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        open (48000.0, 5);
        setCuts ({ 100.0f, 400.0f, 1600.0f, 6400.0f });
        HostWatch watch (*processor);
        const float from = view->xOf (get ("cut" + juce::String (c.handle + 1)));
        const float to = c.toHz > 0.0 ? view->xOf (c.toHz) : (float) kWidth - (float) c.toHz;
        constexpr int kSteps = 3;
        drag (from, { from + (to - from) / 3.0f, from + (to - from) * 2.0f / 3.0f, to });
        for (int j = 0; j < 4; ++j)
        {
            EXPECT_NEAR (get ("cut" + juce::String (j + 1)) / c.expected[(size_t) j], 1.0, 1.0e-4) << "cut " << j + 1;
            EXPECT_EQ (watch.values[j], kSteps) << "cut " << j + 1;
            EXPECT_EQ (watch.begins[j], 1);
            EXPECT_EQ (watch.ends[j], 1);
        }
        for (int j = 0; j + 1 < 4; ++j)
            EXPECT_GE (get ("cut" + juce::String (j + 2)) / get ("cut" + juce::String (j + 1)), r * (1.0 - 1.0e-4));
        TearDown();
    }
}

TEST_F (SpectrumFixture, ADragWhoseHandleIsGoneDoesNothing)
{
    open (48000.0, 5);
    setCuts ({ 100.0f, 400.0f, 1600.0f, 6400.0f });
    const float from = view->xOf (6400.0);
    view->mouseDown (mouse (from, from));
    ASSERT_EQ (view->draggedCut(), 3);
    setBands (3);
    const float before[] { get ("cut1"), get ("cut2"), get ("cut3"), get ("cut4") };
    HostWatch watch (*processor);
    view->mouseDrag (mouse (from, view->xOf (12000.0)));
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_EQ (get ("cut" + juce::String (j + 1)), before[j]);
        EXPECT_EQ (watch.values[j], 0);
    }
    view->mouseUp (mouse (from, from));
    // A press away from every handle starts nothing either.
    drag (view->xOf (30.0), { view->xOf (1000.0) });
    EXPECT_EQ (watch.values[0] + watch.values[1], 0);
    EXPECT_EQ (watch.begins[0], 0);
}

//==============================================================================
// A graphics context that draws nothing: painting through it leaves only the view's own work and
// JUCE's text layout, none of the renderer's edge tables.
struct NullContext : juce::LowLevelGraphicsContext
{
    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int> o) override { transform = transform.translated (o); }
    void addTransform (const juce::AffineTransform& t) override { transform = transform.followedBy (t); }
    float getPhysicalPixelScaleFactor() override { return 1.0f; }
    bool clipToRectangle (const juce::Rectangle<int>&) override { return true; }
    bool clipToRectangleList (const juce::RectangleList<int>&) override { return true; }
    void excludeClipRectangle (const juce::Rectangle<int>&) override {}
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override {}
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override {}
    bool clipRegionIntersects (const juce::Rectangle<int>&) override { return true; }
    juce::Rectangle<int> getClipBounds() const override { return { 0, 0, 1 << 14, 1 << 14 }; }
    bool isClipEmpty() const override { return false; }
    void saveState() override {}
    void restoreState() override {}
    void beginTransparencyLayer (float) override {}
    void endTransparencyLayer() override {}
    void setFill (const juce::FillType&) override {}
    void setOpacity (float) override {}
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}
    void fillRect (const juce::Rectangle<int>&, bool) override {}
    void fillRect (const juce::Rectangle<float>&) override {}
    void fillRectList (const juce::RectangleList<float>&) override {}
    void fillPath (const juce::Path&, const juce::AffineTransform&) override {}
    void drawImage (const juce::Image&, const juce::AffineTransform&) override {}
    void drawLine (const juce::Line<float>&) override {}
    void setFont (const juce::Font& f) override { font = f; }
    const juce::Font& getFont() override { return font; }
    void drawGlyph (int, const juce::AffineTransform&) override {}

    juce::AffineTransform transform;
    juce::Font font;
};

TEST_F (SpectrumFixture, UpdateAllocatesNothingAndPaintOnlyWhatDrawingNeeds)
{
    open (48000.0, 5);
    setCuts ({ 100.0f, 400.0f, 1600.0f, 6400.0f });
    for (int t = 0; t < 5; ++t)
        tick (1000.0);

    // With audio waiting in the feed, and with none.
    juce::AudioBuffer<float> buffer (2, kTickSamples);
    buffer.clear();
    osvtest::processInBlocks (*processor, buffer, kBlock);
    {
        CountAllocations count;
        view->update();
        EXPECT_EQ (count.count(), 0) << "update with audio";
    }
    {
        CountAllocations count;
        view->update();
        EXPECT_EQ (count.count(), 0) << "update without audio";
    }

    // Painting: the first frame sizes the view's paths and the curve's points; later frames reuse
    // them. What remains is JUCE's own path and text machinery: the stroker's scratch list on every
    // stroke (JUCE 7.0.5 reserves 512 line sections of 48 bytes, which its array rounds up to 776),
    // fonts, glyph layouts and the label strings, small blocks, the same number on every frame
    // whatever the curve does. A buffer of the curve's 665 points would take kilobytes.
    static constexpr size_t kSmallBlock = 1024;
    NullContext context;
    juce::Graphics g (context);
    view->paint (g);
    long perFrame[3] {};
    for (int frame = 0; frame < 3; ++frame)
    {
        tick (frame == 1 ? 300.0 : 5000.0);
        CountAllocations count;
        view->paint (g);
        perFrame[frame] = count.count();
        EXPECT_LT (count.largestSize(), kSmallBlock) << "frame " << frame;
    }
    EXPECT_EQ (perFrame[1], perFrame[0]);
    EXPECT_EQ (perFrame[2], perFrame[0]);
    std::printf ("allocations per paint (text layout and labels, no renderer): %ld\n", perFrame[0]);
}
} // namespace
