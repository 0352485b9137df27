#include "engine/FirBuilder.h"
#include "engine/ProcessorRig.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

using enginetest::Rig;

namespace
{
float cut (Rig& rig, int i)
{
    auto* p = rig.processor->parameters.getParameter ("cut" + juce::String (i));
    return p->convertFrom0to1 (p->getValue());
}

void setBands (Rig& rig, int bands)
{
    rig.set ("bands", (float) (bands - 2));
    rig.processor->handleAsyncUpdate();
}

// Plays blocks in real time for `ms` milliseconds, letting the message thread run in between.
void play (Rig& rig, int ms)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        rig.runConstant (1, 256, 0.1f);
        osvtest::pumpMessages (2);
    }
}

template <typename Predicate>
bool playUntil (Rig& rig, int timeoutMs, Predicate done)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        rig.runConstant (1, 256, 0.1f);
        if (done())
            return true;
        osvtest::pumpMessages (2);
    }
    return false;
}
} // namespace

TEST (CrossoverControl, BandCountChangesDeriveCrossoversWithMemory)
{
    Rig rig;
    // 3 to 5 with nothing remembered: each new cut at the centre of the widest gap of its moment.
    setBands (rig, 5);
    EXPECT_NEAR (cut (rig, 1), 63.246f, 0.05f);
    EXPECT_NEAR (cut (rig, 2), 200.0f, 0.05f);
    EXPECT_NEAR (cut (rig, 3), 707.107f, 0.1f);
    EXPECT_NEAR (cut (rig, 4), 2500.0f, 0.5f);
    EXPECT_EQ (rig.processor->host.bandCount, 5);

    // 4 -> 2 -> 4 brings back the upper crossovers of the 4-band state.
    Rig memory;
    setBands (memory, 4);
    memory.set ("cut3", 6000.0f);
    setBands (memory, 2);
    memory.set ("cut2", 5000.0f);  // unused at 2 bands; the remembered 4-band list wins over it
    setBands (memory, 4);
    EXPECT_NEAR (cut (memory, 1), 200.0f, 0.05f);
    EXPECT_NEAR (cut (memory, 2), 707.107f, 0.1f);
    EXPECT_NEAR (cut (memory, 3), 6000.0f, 1.0f);
    EXPECT_EQ (memory.processor->host.bandCount, 4);
}

// The step once wrote every crossover of the new count back to the host, changed or not, and over
// crossovers the host had set after its band change; a host then held other values than OSKAVERA.
TEST (CrossoverControl, ABandChangeWritesBackOnlyWhatItDerivesAndNeverTheHostsLaterCrossovers)
{
    struct Written : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { indices.push_back (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<int> indices;  // the crossovers are parameters 0 ... 3
    };
    struct Set { const char* id; float hz; };
    struct Case
    {
        const char* what;
        std::vector<Set> before;  // the host's, before its band change
        int bands;
        std::vector<Set> after;   // the host's, after it
        std::array<float, 4> expected;
        std::vector<int> written;
    };
    const Case cases[] {
        { "3 to 2: the lower crossover stays", {}, 2, {}, { 200.0f, 2500.0f, 8000.0f, 16000.0f }, {} },
        { "3 to 4: one between them, the upper one moves up a place", {}, 4, {}, { 200.0f, 707.107f, 2500.0f, 16000.0f }, { 1, 2 } },
        { "3 to 5 with the host's upper two set after its change", {}, 5, { { "cut3", 6000.0f }, { "cut4", 12000.0f } },
          { 63.246f, 200.0f, 6000.0f, 12000.0f }, { 0, 1 } },
        { "3 to 4 with the host's third set before its change", { { "cut3", 6000.0f } }, 4, {},
          { 200.0f, 707.107f, 2500.0f, 16000.0f }, { 1, 2 } },
        { "3 to 2 with the lower crossover above the upper: it stays", { { "cut1", 5000.0f } }, 2, {}, { 5000.0f, 2500.0f, 8000.0f, 16000.0f }, {} },
        { "3 to 4 out of order: a new lowest", { { "cut1", 5000.0f } }, 4, {}, { 316.228f, 5000.0f, 7071.07f, 16000.0f }, { 0, 1, 2 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        for (const auto& set : c.before)
            rig.set (set.id, set.hz);
        rig.set ("bands", (float) (c.bands - 2));
        for (const auto& set : c.after)
            rig.set (set.id, set.hz);
        Written written;
        rig.processor->addListener (&written);
        rig.processor->handleAsyncUpdate();
        rig.processor->removeListener (&written);
        EXPECT_EQ (written.indices, c.written);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (cut (rig, i + 1) / c.expected[(size_t) i], 1.0f, 1.0e-4f) << "cut" << i + 1;
    }
}

TEST (CrossoverControl, AHostsBandChangeReDerivesWithoutAnEditor)
{
    Rig rig;
    rig.set ("bands", 2.0f);  // as automation would: only the parameter listener reacts
    osvtest::pumpMessages (100);
    EXPECT_EQ (rig.processor->host.bandCount, 4);
    EXPECT_NEAR (cut (rig, 2), 707.107f, 0.1f);
}

TEST (CrossoverControl, ZeroLatencyDesignsNothing)
{
    Rig rig;
    for (int i = 0; i < 10; ++i)
    {
        rig.set ("cut1", 100.0f + 50.0f * (float) i);
        play (rig, 20);
    }
    EXPECT_EQ (rig.processor->getFirBuilder().kernelsDesigned.load(), 0);
}

TEST (CrossoverControl, AMovingCrossoverGetsItsKernelOnlyOnceItRests)
{
    Rig rig;
    rig.set ("mode", 1.0f);
    rig.prepare (48000.0, 256);  // kernels for the current crossovers are installed at once
    auto& builder = rig.processor->getFirBuilder();
    const auto& splitter = rig.processor->getLinearSplitter();
    ASSERT_NEAR (splitter.getKernelCut (0), 200.0, 0.01);
    play (rig, 100);
    const int before = builder.kernelsDesigned.load();

    // Drag: a new position every 5 ms for 200 ms.
    for (int step = 0; step < 40; ++step)
    {
        rig.set ("cut1", 200.0f + 5.0f * (float) step);
        play (rig, 5);
    }
    const int duringDrag = builder.kernelsDesigned.load() - before;
    // A loaded machine may stall the drag past 50 ms once or twice; a design per move would be 40.
    EXPECT_LE (duringDrag, 2);

    const double rest = splitter.getKernelCut (0);
    EXPECT_TRUE (playUntil (rig, 2000, [&] { return std::abs (splitter.getKernelCut (0) - (double) cut (rig, 1)) < 0.01; }));
    EXPECT_NE (rest, splitter.getKernelCut (0));
    // The new kernel is crossfaded in over 20 ms, not switched.
    EXPECT_TRUE (playUntil (rig, 500, [&] { return splitter.getCrossover (0).isCrossfading(); }));
    EXPECT_EQ (splitter.getCrossover (0).getCrossfadeLength(), 960);
}

TEST (CrossoverControl, FirstKernelsAfterSwitchingArriveAndStaleRatesAreDropped)
{
    Rig rig;
    play (rig, 30);
    rig.set ("mode", 1.0f);
    const auto& splitter = rig.processor->getLinearSplitter();
    ASSERT_TRUE (playUntil (rig, 3000, [&] { return rig.processor->getActiveMode() == 1; }));
    EXPECT_NEAR (splitter.getKernelCut (0), 200.0, 0.01);
    EXPECT_NEAR (splitter.getKernelCut (1), 2500.0, 0.1);
    auto& builder = rig.processor->getFirBuilder();
    EXPECT_EQ (builder.kernelsDesigned.load(), 2);  // the first kernels of both crossovers, once each

    // A new rate while the builder may be designing: what was built for 48 kHz never plays.
    rig.set ("cut2", 3000.0f);
    rig.runConstant (1, 256, 0.1f);
    rig.prepare (96000.0, 256);
    ASSERT_TRUE (playUntil (rig, 3000, [&] {
        const auto* k0 = splitter.getCrossover (0).getCurrent();
        const auto* k1 = splitter.getCrossover (1).getCurrent();
        return k0 != nullptr && k1 != nullptr && k0->sampleRate == 96000.0 && k1->sampleRate == 96000.0;
    }));
    EXPECT_EQ (splitter.getCrossover (0).getCurrent()->length, 32768);
    EXPECT_NEAR (splitter.getKernelCut (1), 3000.0, 0.1);
    EXPECT_EQ (rig.processor->getLatencySamples(), 18432);
    // Every 48 kHz kernel came back to the builder and was freed there.
    EXPECT_TRUE (playUntil (rig, 1000, [&] { return builder.kernelsFreed.load() >= 2; }));
}

// prepareToPlay designs and installs the kernels itself; the builder once designed them all again
// and the convolvers crossfaded to identical kernels right after every prepare.
TEST (CrossoverControl, KernelsInstalledByPrepareAreNotDesignedAgain)
{
    Rig rig;
    rig.set ("bands", 2.0f);
    rig.set ("mode", 1.0f);
    rig.processor->handleAsyncUpdate();
    for (double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        rig.prepare (rate, 256);
        const auto designedBefore = rig.processor->getKernelsDesigned();
        const auto& splitter = rig.processor->getLinearSplitter();
        play (rig, 60);  // the installed kernels take over at the first partition boundaries
        const osv::Spectra* installed[3];
        for (int k = 0; k < 3; ++k)
        {
            installed[k] = splitter.getCrossover (k).getCurrent();
            EXPECT_NE (installed[k], nullptr) << k;
        }
        play (rig, 300);
        EXPECT_EQ (rig.processor->getKernelsDesigned(), designedBefore);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ (splitter.getCrossover (k).getCurrent(), installed[k]) << k << ": replaced by a kernel for the same cut";
            EXPECT_EQ (splitter.getCrossover (k).getNext(), nullptr) << k;
        }
    }
}
