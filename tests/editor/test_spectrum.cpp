// The spectrum view against a running processor: levels of a full-scale sine through the feed
// (0 dB at 1 kHz, tilted ±3 dB an octave away), the fall while no audio arrives, handle hit-testing,
// dragging crossovers through the host-notifying setter, no allocation in a steady frame's update
// and paint outside JUCE's renderer and stroker, and a tick's repaint covering all it changes.
#include "prefs/Prefs.h"
#include "dsp/Cuts.h"
#include "editor/Spectrum.h"
#include "engine/PluginProcessor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

//==============================================================================
// Allocation counter: every malloc, calloc and realloc of the calling thread while counting is on
// (operator new goes through malloc), kept apart by where it happens: inside JUCE's renderer (the
// test's context marks its calls), inside JUCE's stroker (the link wraps createStrokedPath for the
// calls the view makes), or anywhere else.
namespace
{
thread_local bool counting = false;
thread_local int insideRenderer = 0, insideStroker = 0;
std::atomic<long> allocations { 0 }, rendererAllocations { 0 }, strokerAllocations { 0 };

void note (size_t)
{
    if (insideStroker > 0)
        ++strokerAllocations;
    else if (insideRenderer > 0)
        ++rendererAllocations;
    else
        ++allocations;
}

struct CountAllocations
{
    CountAllocations() { allocations = rendererAllocations = strokerAllocations = 0; counting = true; }
    ~CountAllocations() { counting = false; }
    long count() const { return allocations.load(); }  // outside the renderer and the stroker
    long renderer() const { return rendererAllocations.load(); }
    long stroker() const { return strokerAllocations.load(); }
};
} // namespace

// The stroker as the view calls it (the link redirects the view's calls here; JUCE's own calls from
// inside its graphics code go straight to it).
extern "C" void __real__ZNK4juce14PathStrokeType17createStrokedPathERNS_4PathERKS1_RKNS_15AffineTransformEf (
    const juce::PathStrokeType*, juce::Path&, const juce::Path&, const juce::AffineTransform&, float);
extern "C" void __wrap__ZNK4juce14PathStrokeType17createStrokedPathERNS_4PathERKS1_RKNS_15AffineTransformEf (
    const juce::PathStrokeType* self, juce::Path& out, const juce::Path& in, const juce::AffineTransform& t, float accuracy)
{
    ++insideStroker;
    __real__ZNK4juce14PathStrokeType17createStrokedPathERNS_4PathERKS1_RKNS_15AffineTransformEf (self, out, in, t, accuracy);
    --insideStroker;
}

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

    // One timer tick's worth of a sine (full scale unless told) through the processor, then one update.
    void tick (double hz, float gain = 1.0f)
    {
        juce::AudioBuffer<float> buffer (2, kTickSamples);
        for (int i = 0; i < kTickSamples; ++i)
        {
            const float v = gain * (float) std::sin (phase);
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
    // Two crossovers set on the same spot are cut half an octave apart, and each handle is grabbed
    // where it shows; then two handles a few pixels apart with the mouse exactly between them.
    setCuts ({ 100.0f, 1600.0f, 1600.0f, 6400.0f });
    for (const float offset : { -5.0f, 0.0f, 5.0f })
    {
        EXPECT_EQ (view->cutNear (view->xOf (1600.0) + offset), 1) << offset;
        EXPECT_EQ (view->cutNear (view->xOf (1600.0 * osv::kMinimumSpacing) + offset), 2) << offset;
    }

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

// A drag once began a gesture on all four crossovers and rewrote all four at every step: in touch or latch
// automation the host overwrote the lanes of crossovers the user never moved.
TEST_F (SpectrumFixture, DraggingPushesNeighboursHalfAnOctaveAwayAndWritesOnlyWhatMovesToTheHost)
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
        const double before[4] = { 100.0, 400.0, 1600.0, 6400.0 };
        for (int j = 0; j < 4; ++j)
        {
            SCOPED_TRACE ("cut " + juce::String (j + 1));
            EXPECT_NEAR (get ("cut" + juce::String (j + 1)) / c.expected[(size_t) j], 1.0, 1.0e-4);
            const bool moved = std::abs (c.expected[(size_t) j] / before[j] - 1.0) > 1.0e-4;
            EXPECT_EQ (watch.values[j] > 0, moved);
            EXPECT_LE (watch.values[j], kSteps);
            EXPECT_EQ (watch.begins[j], moved ? 1 : 0);
            EXPECT_EQ (watch.ends[j], moved ? 1 : 0);
        }
        for (int j = 0; j + 1 < 4; ++j)
            EXPECT_GE (get ("cut" + juce::String (j + 2)) / get ("cut" + juce::String (j + 1)), r * (1.0 - 1.0e-4));
        TearDown();
    }
}

// A host that closes the editor in the middle of a drag must not be left with a gesture that never ends.
TEST_F (SpectrumFixture, AViewDestroyedMidDragEndsItsGestures)
{
    open (48000.0, 3);
    setCuts ({ 200.0f, 2500.0f });
    HostWatch watch (*processor);
    const float from = view->xOf (200.0);
    drag (from, { view->xOf (300.0), view->xOf (3000.0) }, false);  // pushes cut2 on the way
    EXPECT_EQ (watch.begins[0], 1);
    EXPECT_EQ (watch.begins[1], 1);
    EXPECT_EQ (watch.ends[0] + watch.ends[1], 0);
    view.reset();
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ (watch.ends[j], watch.begins[j]) << "cut " << j + 1;
    EXPECT_EQ (watch.begins[2] + watch.begins[3], 0);
}

// With crossovers a host left out of order, the handles sit where the audio is cut; a drag starts
// from there, so a handle the drag does not push stays where it showed and its parameter follows it.
TEST_F (SpectrumFixture, ADragOverCrossoversOutOfOrderStartsFromWhereTheyShow)
{
    open (48000.0, 5);
    setCuts ({ 100.0f, 2500.0f, 707.0f, 8000.0f });  // shown and cut at 100, 2500, 3535.5, 8000
    const double r = osv::kMinimumSpacing;
    drag (view->xOf (2500.0), { view->xOf (2200.0), view->xOf (2000.0) });
    const double expected[] { 100.0, 2000.0, 2500.0 * r, 8000.0 };
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR (get ("cut" + juce::String (j + 1)) / expected[j], 1.0, 1.0e-4) << "cut " << j + 1;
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
// JUCE's software renderer behind a context that marks every call into it, so that allocations the
// renderer makes for itself (edge tables of fills and glyphs, the saved states and clip regions of a
// clip) are told apart from the view's.
struct MarkedRenderer : juce::LowLevelGraphicsContext
{
    explicit MarkedRenderer (const juce::Image& image) : renderer (image) {}

    struct Inside
    {
        Inside() { ++insideRenderer; }
        ~Inside() { --insideRenderer; }
    };

    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int> o) override { Inside i; renderer.setOrigin (o); }
    void addTransform (const juce::AffineTransform& t) override { Inside i; renderer.addTransform (t); }
    float getPhysicalPixelScaleFactor() override { return renderer.getPhysicalPixelScaleFactor(); }
    bool clipToRectangle (const juce::Rectangle<int>& r) override { Inside i; return renderer.clipToRectangle (r); }
    bool clipToRectangleList (const juce::RectangleList<int>& r) override { Inside i; return renderer.clipToRectangleList (r); }
    void excludeClipRectangle (const juce::Rectangle<int>& r) override { Inside i; renderer.excludeClipRectangle (r); }
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override { Inside i; renderer.clipToPath (p, t); }
    void clipToImageAlpha (const juce::Image& m, const juce::AffineTransform& t) override { Inside i; renderer.clipToImageAlpha (m, t); }
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override { Inside i; return renderer.clipRegionIntersects (r); }
    juce::Rectangle<int> getClipBounds() const override { return renderer.getClipBounds(); }
    bool isClipEmpty() const override { return renderer.isClipEmpty(); }
    void saveState() override { Inside i; renderer.saveState(); }
    void restoreState() override { Inside i; renderer.restoreState(); }
    void beginTransparencyLayer (float o) override { Inside i; renderer.beginTransparencyLayer (o); }
    void endTransparencyLayer() override { Inside i; renderer.endTransparencyLayer(); }
    void setFill (const juce::FillType& f) override { Inside i; renderer.setFill (f); }
    void setOpacity (float o) override { Inside i; renderer.setOpacity (o); }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality q) override { Inside i; renderer.setInterpolationQuality (q); }
    void fillRect (const juce::Rectangle<int>& r, bool replace) override { Inside i; renderer.fillRect (r, replace); }
    void fillRect (const juce::Rectangle<float>& r) override { Inside i; renderer.fillRect (r); }
    void fillRectList (const juce::RectangleList<float>& r) override { Inside i; renderer.fillRectList (r); }
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override { Inside i; renderer.fillPath (p, t); }
    void drawImage (const juce::Image& m, const juce::AffineTransform& t) override { Inside i; renderer.drawImage (m, t); }
    void drawLine (const juce::Line<float>& l) override { Inside i; renderer.drawLine (l); }
    void setFont (const juce::Font& f) override { Inside i; renderer.setFont (f); }
    const juce::Font& getFont() override { return renderer.getFont(); }
    void drawGlyph (int glyph, const juce::AffineTransform& t) override { Inside i; renderer.drawGlyph (glyph, t); }

    juce::LowLevelGraphicsSoftwareRenderer renderer;
};

// A steady frame is one in which nothing the view shows apart from the curve has changed: no
// crossover moved, same band count, language and size. Its update and paint may allocate only inside
// the renderer and inside the stroker (which builds a scratch list of line sections on every call);
// fonts, label strings and laid-out text belong to the view and are made when what they show changes.
TEST_F (SpectrumFixture, ASteadyFrameAllocatesNothingOutsideTheRendererAndTheStroker)
{
    open (48000.0, 5);
    setCuts ({ 100.0f, 400.0f, 1600.0f, 6400.0f });
    for (int t = 0; t < 5; ++t)
        tick (1000.0);

    juce::Image image (juce::Image::ARGB, kWidth, kHeight, true, juce::SoftwareImageType());
    MarkedRenderer context (image);
    juce::Graphics g (context);
    view->paint (g);  // the first frame fills JUCE's glyph cache and sizes the view's paths

    juce::AudioBuffer<float> silence (2, kTickSamples);
    silence.clear();
    for (const bool withAudio : { true, false, true })
    {
        SCOPED_TRACE (withAudio ? "frame with audio" : "frame without audio");
        if (withAudio)
            osvtest::processInBlocks (*processor, silence, kBlock);
        long outside, renderer, stroker;
        {
            CountAllocations count;
            view->update();
            view->paint (g);
            outside = count.count();
            renderer = count.renderer();
            stroker = count.stroker();
        }
        EXPECT_EQ (outside, 0);
        std::printf ("%s: %ld allocations outside, %ld inside the renderer, %ld inside the stroker\n",
                     withAudio ? "frame with audio" : "frame without audio", outside, renderer, stroker);
    }
}

// A tick that only moves the curve repaints, band by band, the stretch of the plot between the old
// and the new curve. The last frame repainted through that area, as a window does, must be the new
// frame, as the signal rises, falls and stops, until the curve has sunk below the floor and nothing
// repaints. (Where a clip cuts an anti-aliased shape, JUCE's renderer may round an edge pixel a level
// differently: colours within 2 levels count as the same.)
TEST_F (SpectrumFixture, ATickRepaintsEveryPixelItChanges)
{
    open (48000.0, 5);
    setCuts ({ 100.0f, 400.0f, 1600.0f, 6400.0f });
    const auto render = [this] {
        juce::Image image (juce::Image::ARGB, kWidth, kHeight, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        view->paint (g);
        return image;
    };
    view->update();  // the first tick lays out and repaints everything
    auto before = render();

    std::vector<float> gains;
    for (const float gain : { 1.0f, 0.3f, 0.01f, 0.001f, 1.0f, 0.05f })
        gains.insert (gains.end(), 6, gain);
    gains.insert (gains.end(), 70, 0.0f);  // silence: the curve sinks 1.5 dB a tick
    int ticks = 0, partial = 0;
    for (const float gain : gains)
    {
        SCOPED_TRACE ("tick " + juce::String (ticks) + ", gain " + juce::String (gain));
        if (gain > 0.0f)
            tick (1000.0, gain);
        else
            view->update();
        ++ticks;
        const auto& area = view->lastTickRepaint();
        const auto after = render();
        auto patched = before.createCopy();
        if (! area.isEmpty())
        {
            juce::Graphics g (patched);
            g.reduceClipRegion (area);
            view->paint (g);
        }
        int differing = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                differing += osvtest::nearColour (patched.getPixelAt (x, y), after.getPixelAt (x, y)) ? 0 : 1;
        EXPECT_EQ (differing, 0);
        EXPECT_LE (area.getBounds().getBottom(), view->plotHeight());  // the labels under the plot never change
        // Quiet stretches leave the top of the plot alone, and every band the shading below both curves.
        long pixels = 0;
        for (const auto& r : area)
            pixels += (long) r.getWidth() * r.getHeight();
        partial += ! area.isEmpty() && pixels < (long) kWidth * view->plotHeight() / 2 ? 1 : 0;
        before = after;
    }
    EXPECT_GT (partial, 0);
    EXPECT_TRUE (view->lastTickRepaint().isEmpty());  // and silence, once gone, repaints nothing
}

// The labels, band edges and handle boxes are laid out ahead of painting: after each change and one
// timer tick the view must paint, pixel for pixel, what a view made afresh in that state paints.
TEST_F (SpectrumFixture, AfterAChangeAndATickTheViewPaintsWhatAFreshViewPaints)
{
    open (48000.0, 5);
    setCuts ({ 100.0f, 400.0f, 1600.0f, 6400.0f });
    auto render = [] (osv::Spectrum& v) {
        juce::Image image (juce::Image::ARGB, v.getWidth(), v.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        v.paint (g);
        return image;
    };
    render (*view);  // no audio in this test: both curves lie on the floor of the plot

    struct Change
    {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] {
        { "a crossover moved", [&] { setCuts ({ 100.0f, 400.0f, 2500.0f, 6400.0f }); } },
        { "fewer bands", [&] { setBands (3); setCuts ({ 150.0f, 3000.0f }); } },
        { "more bands", [&] { setBands (4); setCuts ({ 80.0f, 500.0f, 5000.0f }); } },
        { "the language switched", [] { osv::prefs().toggleLanguage(); } },
        { "the language switched back", [] { osv::prefs().toggleLanguage(); } },
        { "resized", [&] { view->setSize (900, 150); } },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        change.apply();
        view->update();
        osv::Spectrum fresh (*processor);
        fresh.setBounds (view->getBounds());
        const auto seen = render (*view), expected = render (fresh);
        int differing = 0;
        for (int y = 0; y < seen.getHeight(); ++y)
            for (int x = 0; x < seen.getWidth(); ++x)
                differing += seen.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);
    }
}
} // namespace
