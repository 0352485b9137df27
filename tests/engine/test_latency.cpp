#include "engine/FirBuilder.h"
#include "engine/ProcessorRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using enginetest::Rig;

namespace
{
// Counts what the host hears about latency.
struct LatencyListener : juce::AudioProcessorListener
{
    void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            reports.push_back (p->getLatencySamples());
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    std::vector<int> reports;
};

// Runs blocks until the switch-over is idle again (the builder designs on its own thread meanwhile).
std::vector<float> runUntilIdle (Rig& rig, int n, int maxBlocks = 20000)
{
    std::vector<float> out;
    for (int i = 0; i < maxBlocks; ++i)
    {
        auto block = rig.runConstant (1, n);
        out.insert (out.end(), block.begin(), block.end());
        if (rig.processor->getSwitchState() == 0 && i > 0)
            break;
        if (rig.processor->getSwitchState() == -1 && rig.processor->getSwitchGain() <= 0.0f)
        {
            // Waiting: give the builder and the message thread time, as real time would.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            osvtest::pumpMessages (1);
        }
    }
    return out;
}
} // namespace

TEST (Latency, ReportedLatencyAddsTheModeToTheSlowestBand)
{
    struct Case
    {
        double rate;
        const char* fixture;  // in band 1, or none
        int expected;
    };
    const Case cases[] = { { 44100.0, nullptr, 9216 }, { 48000.0, nullptr, 9216 }, { 48000.0, "OsvLatency512", 9728 },
                           { 96000.0, nullptr, 18432 }, { 192000.0, nullptr, 36864 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " " << (c.fixture ? c.fixture : "empty"));
        Rig rig (2, 512, c.rate);
        rig.set ("mode", 1.0f);
        rig.prepare (c.rate, 512);
        if (c.fixture != nullptr)
        {
            ASSERT_TRUE (rig.load (1, 0, c.fixture));
            rig.processor->handleAsyncUpdate();
        }
        EXPECT_EQ (rig.processor->getLatencySamples(), c.expected);
    }

    Rig rig (2, 512, 48000.0);
    rig.set ("mode", 1.0f);
    rig.prepare (48000.0, 512);
    EXPECT_DOUBLE_EQ (rig.processor->getTailLengthSeconds(), 0.192);
    rig.set ("mode", 0.0f);
    rig.prepare (48000.0, 512);
    EXPECT_EQ (rig.processor->getLatencySamples(), 0);
    EXPECT_DOUBLE_EQ (rig.processor->getTailLengthSeconds(), 0.0);
}

TEST (SwitchOver, ZeroLatencyToLinearPhaseFadesWaitsHoldsAndFadesIn)
{
    Rig rig (2, 64, 48000.0);
    LatencyListener listener;
    rig.processor->addListener (&listener);
    rig.runConstant (20, 64);  // settled at unity: the crossovers pass DC unchanged

    rig.set ("mode", 1.0f);
    const auto out = runUntilIdle (rig, 64);
    osvtest::pumpMessages (50);

    // 20 ms fade-out: 960 samples falling linearly.
    for (int i = 0; i < 960; i += 60)
        EXPECT_NEAR (out[(size_t) i], 1.0f - (float) (i + 1) / 960.0f, 2e-3f) << i;
    // Silent from there until the fade-in, which follows the switch by exactly the new latency.
    size_t firstSound = 960;
    while (firstSound < out.size() && out[firstSound] == 0.0f)
        ++firstSound;
    ASSERT_LT (firstSound, out.size());
    const size_t silence = firstSound - 960;
    EXPECT_GE (silence, 9216u);
    // The switch happens at a block boundary; what follows it is exactly 9216 samples of hold.
    EXPECT_EQ ((silence - 9216) % 64, 0u);
    for (int i = 0; i < 900; i += 60)
        EXPECT_NEAR (out[firstSound + (size_t) i], (float) (i + 1) / 960.0f, 2e-3f) << i;
    EXPECT_NEAR (out.back(), 1.0f, 1e-3f);

    EXPECT_EQ (rig.processor->getActiveMode(), 1);
    EXPECT_EQ (listener.reports, std::vector<int> { 9216 });
    rig.processor->removeListener (&listener);
}

TEST (SwitchOver, BandCountChangeWithEmptyChainsHoldsNothing)
{
    Rig rig (2, 64, 48000.0);
    rig.runConstant (20, 64);
    rig.set ("bands", 2.0f);  // 4 bands
    rig.processor->handleAsyncUpdate();
    const auto out = runUntilIdle (rig, 64);
    EXPECT_EQ (rig.processor->getActiveBands(), 4);
    // Fade-out to silence, then straight back up: at most the switch block itself is silent.
    size_t silent = 0;
    for (float v : out)
        silent += std::abs (v) < 1e-6f ? 1 : 0;
    EXPECT_LE (silent, 64u);
    EXPECT_GT (silent, 0u);
}

TEST (SwitchOver, GivesUpWaitingAfterHalfASecondCountedInWholeBlocks)
{
    Rig rig (2, 64, 48000.0);
    rig.runConstant (5, 64);
    // The message thread never reacts, so the chain set never reaches the new band count.
    rig.set ("bands", 3.0f);
    int firstSilentBlock = -1, switchBlock = -1;
    for (int block = 0; block < 1000 && switchBlock < 0; ++block)
    {
        rig.runConstant (1, 64);
        if (firstSilentBlock < 0 && rig.processor->getSwitchGain() <= 0.0f)
            firstSilentBlock = block;
        if (rig.processor->getSwitchState() == 1)
            switchBlock = block;
    }
    ASSERT_GE (firstSilentBlock, 0);
    // Waiting counts from the block that reached silence: 376 × 64 = 24064 is the first total above 24000.
    EXPECT_EQ (switchBlock - firstSilentBlock + 1, 376);
    EXPECT_EQ (rig.processor->getActiveBands(), 5);
}

TEST (SwitchOver, TwoBandChangesWithinOneFadeGoStraightToTheLast)
{
    Rig rig (2, 64, 48000.0);
    rig.runConstant (5, 64);
    rig.set ("bands", 2.0f);
    rig.processor->handleAsyncUpdate();
    rig.runConstant (4, 64);
    ASSERT_EQ (rig.processor->getSwitchState(), -1);
    rig.set ("bands", 3.0f);
    rig.processor->handleAsyncUpdate();

    int switches = 0, previous = rig.processor->getSwitchState();
    for (int block = 0; block < 200; ++block)
    {
        rig.runConstant (1, 64);
        const int state = rig.processor->getSwitchState();
        if (previous == -1 && state == 1)
            ++switches;
        previous = state;
    }
    EXPECT_EQ (switches, 1);
    EXPECT_EQ (rig.processor->getActiveBands(), 5);
    EXPECT_EQ (rig.processor->getSwitchState(), 0);
}

namespace
{
// Lets the message thread run until it has seen that no block runs.
bool waitUntilStopped (Rig& rig)
{
    for (int i = 0; i < 500 && ! rig.processor->isAudioStopped(); ++i)
        osvtest::pumpMessages (10);
    osvtest::pumpMessages (20);  // and one more round of its steps
    return rig.processor->isAudioStopped();
}
} // namespace

// What changed while the host asked for no audio once faded at the next block: a plug-in loaded from the editor,
// or a band-count switch-over that the host stopped in the middle of. The next block plays as if the host had
// prepared with the change.
TEST (SwitchOver, WhatChangedWhileTheHostAskedForNoAudioTakesOverAtTheNextBlock)
{
    struct Case
    {
        const char* what;
        std::function<void (Rig&)> whileStopped;  // on a rig that has played silence
        std::function<void (Rig&)> beforePrepare;  // on a fresh rig, to be prepared again
    };
    const std::vector<Case> cases {
        { "a plug-in loaded into band 1",
          [] (Rig& rig) { ASSERT_TRUE (rig.load (1, 0, "OsvLatency64")); },
          [] (Rig& rig) { ASSERT_TRUE (rig.load (1, 0, "OsvLatency64")); } },
        { "stopped while fading out for 4 bands",
          [] (Rig& rig)
          {
              rig.set ("bands", 2.0f);
              rig.processor->handleAsyncUpdate();
              rig.runConstant (2, 256, 0.0f);
              ASSERT_EQ (rig.processor->getSwitchState(), -1);
          },
          [] (Rig& rig) { rig.set ("bands", 2.0f); } },
    };
    const auto input = enginetest::noise (2, 8192, 5);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig fresh (2, 256);
        c.beforePrepare (fresh);
        fresh.prepare (48000.0, 256);
        const auto expected = fresh.run (input, 256);

        Rig rig (2, 256);
        rig.runConstant (8, 256, 0.0f);
        c.whileStopped (rig);
        ASSERT_TRUE (waitUntilStopped (rig));
        const auto output = rig.run (input, 256);
        EXPECT_EQ (rig.processor->getLatencySamples(), fresh.processor->getLatencySamples());
        double worst = 0.0;
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < output[ch].size(); ++i)
                worst = std::max (worst, (double) std::abs (output[ch][i] - expected[ch][i]));
        EXPECT_LT (worst, 1e-6);
    }
}
