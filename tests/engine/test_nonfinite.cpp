// Non-finite and denormal samples and values: one bad sample once silenced the plug-in for good.

#include "engine/ProcessorRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using enginetest::Rig;
using enginetest::Signal;

namespace
{
constexpr int kRate = 48000;
constexpr int kBlock = 256;

Signal sine (int length)
{
    Signal s (2, std::vector<float> ((size_t) length));
    for (int i = 0; i < length; ++i)
    {
        s[0][(size_t) i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / kRate);
        s[1][(size_t) i] = 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 3000.0 * i / kRate);
    }
    return s;
}

// A rig in the given crossover mode, its first chain set faded in.
std::unique_ptr<Rig> rigInMode (int mode)
{
    auto rig = std::make_unique<Rig> (2, kBlock, kRate);
    rig->set ("mode", (float) mode);
    rig->prepare (kRate, kBlock);
    rig->runConstant (8, kBlock, 0.0f);
    return rig;
}
} // namespace

TEST (NonFiniteInput, EveryKindLeavesTheOutputCorrectAgainInBothModes)
{
    struct Case
    {
        const char* what;
        float value;
        bool poisons;  // non-finite: the output around it may be anything for a while
    };
    const Case cases[] = {
        { "NaN", std::numeric_limits<float>::quiet_NaN(), true },
        { "+Inf", std::numeric_limits<float>::infinity(), true },
        { "-Inf", -std::numeric_limits<float>::infinity(), true },
        { "denormal", std::numeric_limits<float>::denorm_min() * 3.0f, false },
    };
    const int length = kRate;
    const int badStart = 10 * kBlock + 37, badLength = 300;  // spans two chunks
    const int badEnd = badStart + badLength;
    const int lastBadChunkEnd = (badEnd + kBlock - 1) / kBlock * kBlock;

    for (int mode : { 0, 1 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + (mode == 0 ? " zero latency" : " linear phase"));
            const Signal clean = sine (length);
            Signal bad = clean, zeroed = clean;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = badStart; i < badEnd; ++i)
                {
                    bad[(size_t) ch][(size_t) i] = c.value;
                    zeroed[(size_t) ch][(size_t) i] = 0.0f;
                }

            auto rig = rigInMode (mode);
            auto reference = rigInMode (mode);
            const Signal output = rig->run (bad, kBlock);
            const Signal expected = reference->run (zeroed, kBlock);

            // Finite again within one chunk of the bad samples ending; in linear phase once they
            // have left the convolvers' history (twice the latency covers kernel and partition).
            const int latency = mode == 1 ? rig->processor->getLinearSplitter().getLatency() : 0;
            const int finiteFrom = c.poisons ? (mode == 0 ? lastBadChunkEnd : badEnd + 2 * latency) : 0;
            // The zero-latency filters restart from silence, which settles within a few milliseconds.
            const int correctFrom = c.poisons ? (mode == 0 ? finiteFrom + kRate / 20 : finiteFrom) : 0;
            ASSERT_LT (correctFrom, length);

            int firstBad = -1;
            double worst = 0.0;
            for (size_t ch = 0; ch < 2; ++ch)
                for (int i = finiteFrom; i < length; ++i)
                {
                    const float v = output[ch][(size_t) i];
                    if (! std::isfinite (v) && firstBad < 0)
                        firstBad = i;
                    if (i >= correctFrom)
                        worst = std::max (worst, (double) std::abs (v - expected[ch][(size_t) i]));
                }
            EXPECT_EQ (firstBad, -1) << "a non-finite output sample after the chunk that held the bad input";
            EXPECT_LT (worst, 1e-4);
        }
}

TEST (NonFiniteInput, BypassAndOtherBandCountsRecoverToo)
{
    // The splitter runs whatever the switches say; a poisoned filter once kept BYPASS silent too.
    for (int bands : { 2, 5 })
    {
        SCOPED_TRACE (bands);
        Rig rig (2, kBlock, kRate);
        rig.set ("bands", (float) (bands - 2));
        rig.set ("bypass", 1.0f);
        rig.prepare (kRate, kBlock);
        rig.runConstant (4, kBlock, std::numeric_limits<float>::quiet_NaN());
        const auto after = rig.runConstant (40, kBlock, 0.25f);
        for (float v : after)
            ASSERT_TRUE (std::isfinite (v));
        // A constant passes every crossover sum unchanged once the filters have settled (at 5 bands the
        // lowest crossover lies near 60 Hz, so that takes a fifth of a second).
        EXPECT_NEAR (after.back(), 0.25f, 1e-3f);
    }
}

// Both channels once shared one transform in linear phase, so ten NaN samples in one channel made
// the other non-finite for a third of a second; the zero-latency filters restarted both channels.
TEST (NonFiniteInput, BadSamplesInOneChannelNeverReachTheOther)
{
    const float kinds[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity() };
    const int length = kRate;
    const int badStart = 3 * 1024 - 4, badEnd = badStart + 10;  // across a partition and a chunk boundary
    const int lastBadChunkEnd = (badEnd + kBlock - 1) / kBlock * kBlock;

    for (int mode : { 0, 1 })
        for (size_t badChannel : { 0u, 1u })
            for (float value : kinds)
            {
                SCOPED_TRACE (juce::String (mode == 0 ? "zero latency" : "linear phase") + ", bad channel "
                              + juce::String ((int) badChannel) + ", " + juce::String (value));
                // The clean input alone: the bad channel is silent but for its bad samples.
                Signal clean = sine (length);
                std::fill (clean[badChannel].begin(), clean[badChannel].end(), 0.0f);
                Signal bad = clean;
                std::fill (bad[badChannel].begin() + badStart, bad[badChannel].begin() + badEnd, value);

                auto rig = rigInMode (mode);
                auto reference = rigInMode (mode);
                const Signal output = rig->run (bad, kBlock);
                const Signal expected = reference->run (clean, kBlock);

                const size_t other = 1 - badChannel;
                int firstDifference = -1;
                for (int i = 0; i < length && firstDifference < 0; ++i)
                    if (! (output[other][(size_t) i] == expected[other][(size_t) i]))
                        firstDifference = i;
                EXPECT_EQ (firstDifference, -1) << "the clean channel differs from its render alone";

                // The bad channel comes back as the other test shows for both.
                const int latency = mode == 1 ? rig->processor->getLinearSplitter().getLatency() : 0;
                const int finiteFrom = mode == 0 ? lastBadChunkEnd : badEnd + 2 * latency;
                const int correctFrom = mode == 0 ? finiteFrom + kRate / 20 : finiteFrom;
                double worst = 0.0;
                for (int i = finiteFrom; i < length; ++i)
                {
                    const float v = output[badChannel][(size_t) i];
                    ASSERT_TRUE (std::isfinite (v)) << i;
                    if (i >= correctFrom)
                        worst = std::max (worst, (double) std::abs (v - expected[badChannel][(size_t) i]));
                }
                EXPECT_LT (worst, 1e-4);
            }
}
