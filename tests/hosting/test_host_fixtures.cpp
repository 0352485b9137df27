// The Host with real VST3 plug-ins (the fixture bundles) loaded through JUCE's VST3 hosting:
// asynchronous latency reports, alignment of real delays, layouts they refuse, state they keep.

#include "HostRig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using osvtest::HostRig;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kSettleMs = 30;  // long enough for an asynchronous latency report to arrive

std::unique_ptr<juce::AudioPluginInstance> plugin (const juce::String& name)
{
    juce::String error;
    auto instance = osvtest::loadPlugin (osvtest::fixture (name), kRate, kBlock, &error);
    EXPECT_NE (instance, nullptr) << name << ": " << error;
    return instance;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (64) == name)
            return parameter;
    return nullptr;
}

bool loadInto (HostRig& rig, int band, int slot, const juce::String& name)
{
    juce::String error;
    const bool loaded = rig.host.load (band, slot, plugin (name), error, true);
    EXPECT_TRUE (loaded) << name << ": " << error;
    return loaded;
}

// Creates fixtures from their descriptions, as the processor's factory does.
std::unique_ptr<juce::AudioPluginInstance> fromDescription (const juce::PluginDescription& description)
{
    juce::VST3PluginFormat format;
    juce::String error;
    return format.createInstanceFromDescription (description, kRate, kBlock, error);
}

// Lets latency reports arrive and be taken into account, as the 50 ms timer would.
void settleReports (HostRig& rig)
{
    osvtest::pumpMessages (kSettleMs);
    rig.host.timerCallback();
}
} // namespace

TEST (HostFixtures, RealDelaysInEveryBandComeOutAlignedToTheSlowestBand)
{
    HostRig rig;
    rig.host.prepare (kRate, kBlock, 2, false);
    ASSERT_TRUE (loadInto (rig, 0, 0, "OsvLatency64"));
    ASSERT_TRUE (loadInto (rig, 0, 5, "OsvLatency256"));
    ASSERT_TRUE (loadInto (rig, 1, 2, "OsvGain"));
    settleReports (rig);
    ASSERT_EQ (rig.host.latency.load(), 320);

    // Past the switch's hold and fade, an impulse in every band leaves every band at the same place.
    ASSERT_TRUE (rig.settle (kBlock));
    for (int chunk = 0; chunk < 2; ++chunk)  // flush the settling signal out of every delay
        ASSERT_TRUE (rig.chunk (kBlock, 0.0f));
    const long long impulseAt = rig.samplesPlayed + 10;
    const auto impulse = [impulseAt] (int, int, long long t) { return t == impulseAt ? 1.0f : 0.0f; };
    std::vector<long long> peaks[3];
    for (int chunk = 0; chunk < 4; ++chunk)
    {
        const long long start = rig.samplesPlayed;
        ASSERT_TRUE (rig.chunk (kBlock, impulse));
        for (int b = 0; b < 3; ++b)
            for (int i = 0; i < kBlock; ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    if (rig.band (b, i, ch) != 0.0f)
                        peaks[b].push_back (start + i);
                    EXPECT_EQ (rig.band (b, i, ch), rig.dry (b, i, ch)) << "band " << b;
                }
    }
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ (peaks[b], std::vector<long long> ({ impulseAt + 320, impulseAt + 320 })) << "band " << b;
}

TEST (HostFixtures, APluginThatChangesItsLatencyIsRepublishedOnTheNextTick)
{
    HostRig rig;
    rig.host.prepare (kRate, kBlock, 2, false);
    ASSERT_TRUE (loadInto (rig, 2, 0, "OsvLatencyChanging"));
    settleReports (rig);
    ASSERT_EQ (rig.host.latency.load(), 0);
    const int reports = rig.latencyReports;

    auto* latency = parameterNamed (*rig.host.slots[2][0].instance, "Latency");
    ASSERT_NE (latency, nullptr);
    latency->setValueNotifyingHost (0.125f);  // 256 samples
    settleReports (rig);

    EXPECT_EQ (rig.host.latency.load(), 256);
    EXPECT_EQ (rig.host.chains[2]->entries[0].latency, 256);
    EXPECT_EQ (rig.host.chains[0]->wetAlign.length, 256);
    EXPECT_EQ (rig.latencyReports, reports + 1);
}

TEST (HostFixtures, InstrumentsAreRefused)
{
    HostRig rig;
    rig.host.prepare (kRate, kBlock, 2, false);
    juce::String error;
    EXPECT_FALSE (rig.host.load (0, 0, plugin ("OsvInstrument"), error, true));
    EXPECT_EQ (error, "This plugin doesn't support stereo");
    EXPECT_TRUE (rig.host.slots[0][0].isEmpty());
}

TEST (HostFixtures, AStereoOnlyPluginBecomesAPlaceholderWithItsStateWhenPreparedAsMono)
{
    HostRig rig;
    rig.host.prepare (kRate, kBlock, 2, false);
    ASSERT_TRUE (loadInto (rig, 1, 0, "OsvStereoOnly"));
    ASSERT_TRUE (loadInto (rig, 1, 1, "OsvGain"));
    juce::MemoryBlock state;
    rig.host.slots[1][0].instance->getStateInformation (state);

    rig.host.prepare (kRate, kBlock, 1, false);

    EXPECT_TRUE (rig.host.slots[1][0].isPlaceholder());
    EXPECT_EQ (rig.host.slots[1][0].description.name, "OsvStereoOnly");
    EXPECT_EQ (rig.host.slots[1][0].state, state);
    ASSERT_NE (rig.host.slots[1][1].instance, nullptr);
    EXPECT_EQ (rig.host.slots[1][1].instance->getTotalNumOutputChannels(), 1);

    // Mono audio runs through what is left.
    ASSERT_TRUE (rig.settle (kBlock));
    ASSERT_TRUE (rig.chunk (kBlock, [] (int, int, long long) { return 0.5f; }, 1));
    EXPECT_EQ (rig.band (1, 100), 0.5f);
}

TEST (HostFixtures, ACopiedPluginCarriesItsStateIntoTheNewInstance)
{
    HostRig rig;
    rig.host.prepare (kRate, kBlock, 2, false);
    rig.host.factory = [] (const juce::PluginDescription& d) { return plugin (d.name); };
    ASSERT_TRUE (loadInto (rig, 0, 0, "OsvGain"));
    parameterNamed (*rig.host.slots[0][0].instance, "Gain")->setValueNotifyingHost (1.0f);  // gain 2

    juce::String error;
    ASSERT_TRUE (rig.host.copy (0, 0, 3, 0, error)) << error;
    auto& copy = *rig.host.slots[3][0].instance;
    EXPECT_NE (&copy, rig.host.slots[0][0].instance.get());
    EXPECT_EQ (parameterNamed (copy, "Gain")->getValue(), 1.0f);

    rig.host.bandCount = 4;
    rig.host.publish (false);
    ASSERT_TRUE (rig.settle (kBlock));
    ASSERT_TRUE (rig.chunk (kBlock, [] (int, int, long long) { return 0.25f; }));
    EXPECT_EQ (rig.band (3, 10), 0.5f);
    EXPECT_EQ (rig.band (0, 10), 0.5f);
}

// A plug-in that takes only mono runs in a stereo band as two instances, one per channel: one slot,
// the latency of one, the first instance's parameters and state followed by the second.
TEST (HostFixtures, AMonoOnlyPluginRunsAsTwoInstancesInAStereoBandKeptInStep)
{
    HostRig rig;
    rig.host.factory = fromDescription;
    rig.host.prepare (kRate, kBlock, 2, false);
    ASSERT_TRUE (loadInto (rig, 0, 0, "OsvMonoGain"));
    ASSERT_TRUE (loadInto (rig, 1, 0, "OsvMonoLatency128"));
    settleReports (rig);

    const auto& slot = rig.host.slots[0][0];
    ASSERT_NE (slot.twin, nullptr);
    EXPECT_TRUE (slot.plan.twin);
    EXPECT_EQ (slot.instance->getTotalNumInputChannels(), 1);
    EXPECT_EQ (slot.twin->getTotalNumInputChannels(), 1);
    EXPECT_EQ (rig.host.latency.load(), 128) << "two instances in a band count one latency";

    // A change on the first reaches the second at once, from any thread.
    auto* gain = parameterNamed (*slot.instance, "Gain");
    ASSERT_NE (gain, nullptr);
    gain->setValueNotifyingHost (0.25f);  // × 0.5
    EXPECT_FLOAT_EQ (parameterNamed (*slot.twin, "Gain")->getValue(), 0.25f);

    // Left and right stay apart: each channel goes through its own instance.
    const auto input = [] (int, int c, long long) { return c == 0 ? 1.0f : -0.5f; };
    ASSERT_TRUE (rig.settle (kBlock));
    for (int chunk = 0; chunk < 4; ++chunk)
        ASSERT_TRUE (rig.chunk (kBlock, input));
    EXPECT_FLOAT_EQ (rig.band (0, kBlock - 1, 0), 0.5f);
    EXPECT_FLOAT_EQ (rig.band (0, kBlock - 1, 1), -0.25f);

    // A state given to the first (a program, a restore) reaches the second on the next tick.
    juce::MemoryBlock unity;
    gain->setValueNotifyingHost (0.5f);
    slot.instance->getStateInformation (unity);
    gain->setValueNotifyingHost (1.0f);
    slot.instance->setStateInformation (unity.getData(), (int) unity.getSize());
    slot.instance->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    settleReports (rig);
    EXPECT_FLOAT_EQ (parameterNamed (*slot.twin, "Gain")->getValue(), 0.5f);

    // The band's width decides: mono drops the second instance, stereo brings one back.
    rig.host.prepare (kRate, kBlock, 1, false);
    EXPECT_EQ (rig.host.slots[0][0].twin, nullptr);
    EXPECT_FALSE (rig.host.slots[0][0].plan.twin);
    rig.host.prepare (kRate, kBlock, 2, false);
    ASSERT_NE (rig.host.slots[0][0].twin, nullptr);
    EXPECT_FLOAT_EQ (parameterNamed (*rig.host.slots[0][0].twin, "Gain")->getValue(), 0.5f);
}
