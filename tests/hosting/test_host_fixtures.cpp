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
