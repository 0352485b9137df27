// OSKAVERA as a DAW sees it: the built OSKAVERA.vst3 loaded through JUCE's VST3 hosting.

#include "prefs/Prefs.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The language must be saved before the bundle loads, because the plug-in takes it from the stored
// preferences. A failed load is recorded here but still returns null, so callers assert on the
// pointer before using it.
std::unique_ptr<juce::AudioPluginInstance> loadOskavera (bool english = true)
{
    auto file = osv::prefs().open();
    file->setValue ("lang", english ? 1 : 0);
    file->saveIfNeeded();
    juce::String error;
    auto instance = osvtest::loadPlugin (juce::File (OSV_PLUGIN_BUNDLE), 48000.0, 512, &error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// JUCE's VST3 wrapper numbers each parameter by the hash of its identifier, top bit cleared.
juce::String vst3Id (const juce::String& identifier)
{
    // hashCode() is signed, so it is made unsigned before the mask: a hash of -1 becomes
    // 0xffffffff, then 2147483647.
    return juce::String ((juce::uint32) identifier.hashCode() & 0x7fffffffu);
}

// The id is the plain identifier, before vst3Id() hashes it, which also makes it readable in
// failure messages.
struct ExpectedParameter
{
    juce::String id, name, defaultText;
};

// The order is part of the expectation, since entry i is compared with the host's parameter i: six
// general entries, six for each of five bands, then three for the whole plug-in, 39 in all.
std::vector<ExpectedParameter> expectedParameters()
{
    std::vector<ExpectedParameter> list {
        { "cut1", "Crossover 1", "200.0 Hz" }, { "cut2", "Crossover 2", "2.50 kHz" },
        { "cut3", "Crossover 3", "8.00 kHz" }, { "cut4", "Crossover 4", "16.00 kHz" },
        { "bands", "Bands", "3" }, { "mode", "Mode", "ZERO LATENCY" },
    };
    for (int b = 0; b < 5; ++b)
    {
        // Identifiers count bands from 0 and names from 1, so "solo0" is shown as "Solo band 1".
        const auto s = juce::String (b), n = " band " + juce::String (b + 1);
        list.push_back ({ "solo" + s, "Solo" + n, "Off" });
        list.push_back ({ "mute" + s, "Mute" + n, "Off" });
        list.push_back ({ "bypass" + s, "Bypass" + n, "Off" });
        list.push_back ({ "mix" + s, "Mix" + n, "100 %" });
        list.push_back ({ "level" + s, "Level" + n, "0.0 dB" });
        list.push_back ({ "delta" + s, "Delta" + n, "Off" });
    }
    list.push_back ({ "out", "Output", "0.0 dB" });
    // These last two ids carry no digit, which keeps them apart from the per-band "bypass0" and
    // "delta0".
    list.push_back ({ "bypass", "Bypass", "Off" });
    list.push_back ({ "delta", "Delta", "Off" });
    return list;
}
} // namespace

TEST (Bundle, NameVendorAndTheThirtyNineParametersInOrder)
{
    auto plugin = loadOskavera();
    ASSERT_NE (plugin, nullptr);
    const auto description = plugin->getPluginDescription();
    EXPECT_EQ (description.name, "OSKAVERA");
    EXPECT_EQ (description.manufacturerName, "Vallecorinto");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_FALSE (plugin->acceptsMidi());

    const auto expected = expectedParameters();
    const auto& parameters = plugin->getParameters();
    // Has to stop the test on a mismatch, because the loop below indexes the host's list by the
    // expected size.
    ASSERT_EQ (parameters.size(), (int) expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        // getParameterID() belongs to the hosted parameter class, not to the base type the list
        // holds.
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[(int) i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), vst3Id (expected[i].id)) << expected[i].id;
        EXPECT_EQ (p->getName (100), expected[i].name) << expected[i].id;
        EXPECT_EQ (p->getCurrentValueAsText(), expected[i].defaultText) << expected[i].id;
    }
    EXPECT_EQ (plugin->getLatencySamples(), 0);
}

// The plug-in reads the language once per process, so this runs as its own CTest entry.
TEST (BundleInSpanish, NamesAndTextsAreSpanishWithDecimalCommas)
{
    // In a process where an English test had already loaded the bundle, the Spanish setting would
    // come too late, so the test skips unless its own entry sets the variable.
    if (juce::SystemStats::getEnvironmentVariable ("OSV_BUNDLE_LANGUAGE", {}) != "es")
        GTEST_SKIP() << "runs in its own process";
    auto plugin = loadOskavera (false);
    ASSERT_NE (plugin, nullptr);
    const auto& parameters = plugin->getParameters();
    // The indices follow the order in expectedParameters(): 0 and 1 are the first two crossovers,
    // 5 the mode, 6 and 7 the first band's solo and mute.
    EXPECT_EQ (parameters[0]->getName (100), "Cruce 1");
    EXPECT_EQ (parameters[6]->getName (100), "Solo banda 1");
    EXPECT_EQ (parameters[7]->getName (100), "Silencio banda 1");
    EXPECT_EQ (parameters[5]->getCurrentValueAsText(), "CERO LATENCIA");
    EXPECT_EQ (parameters[1]->getCurrentValueAsText(), "2,50 kHz");
    // Typing into a crossover's field: kilo suffix and the range clamp.
    EXPECT_NEAR (parameters[0]->getValueForText ("2k"), parameters[0]->getValueForText ("2000"), 1e-6);
    // getValueForText returns a normalised value, so 0 is the bottom of the range, where an entry
    // of 15 Hz ends up.
    EXPECT_EQ (parameters[0]->getValueForText ("15"), 0.0f);
}

TEST (Bundle, MonoAndStereoAreAcceptedOtherLayoutsRefused)
{
    auto plugin = loadOskavera();
    ASSERT_NE (plugin, nullptr);
    using Set = juce::AudioChannelSet;
    // The third case has two layouts that are each accepted when paired with themselves, so it
    // shows that input and output must match.
    const std::tuple<Set, Set, bool> cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::createLCR(), Set::createLCR(), false },
    };
    for (const auto& [in, out, accepted] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        // Only asks whether the layout would do; the instance keeps the one it has, so the cases
        // don't affect each other.
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), accepted) << in.getDescription() << " -> " << out.getDescription();
    }
}

TEST (Bundle, DefaultsGiveTheInputBackThroughTheCrossoversAndHostBypassAlike)
{
    for (bool hostBypass : { false, true })
    {
        SCOPED_TRACE (hostBypass ? "host bypass" : "playing");
        auto plugin = loadOskavera();
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);
        osvtest::pumpMessages (100);

        const int length = 48000;
        juce::AudioBuffer<float> signal (2, length);
        unsigned seed = 9;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                signal.setSample (c, i, ((float) (seed >> 9) / 8388608.0f - 1.0f) * 0.5f);
            }

        // What the crossovers alone make of it: the sum of the three default bands.
        const auto expected = osvtest::defaultBandsSum (signal, 48000.0);

        juce::MidiBuffer midi;
        juce::AudioBuffer<float> output (signal);
        for (int start = 0; start < length; start += 512)
        {
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, std::min (512, length - start));
            if (hostBypass)
                plugin->processBlockBypassed (block, midi);
            else
                plugin->processBlock (block, midi);
        }
        EXPECT_EQ (plugin->getLatencySamples(), 0);
        // From the first sample on, the output is the crossovers' sum: a prepare fades nothing in.
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                worst = std::max (worst, std::abs (output.getSample (c, i) - expected.getSample (c, i)));
        EXPECT_LT (worst, 1e-5f);
    }
}
