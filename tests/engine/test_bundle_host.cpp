// OSKAVERA driven through its bundle by a host that behaves as DAWs do and sometimes as they should
// not: every call from the host's own main thread, state before or after prepare, automation,
// restores over a running configuration.

#include "engine/Parameters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

std::unique_ptr<juce::AudioPluginInstance> loadOskavera()
{
    juce::String error;
    auto plugin = osvtest::loadPlugin (juce::File (OSV_PLUGIN_BUNDLE), kRate, kBlock, &error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

using osvtest::describeUnloaded;
using osvtest::restoreState;
using osvtest::saveState;

// An OSKAVERA session (made by the plug-in itself) with the given plug-ins in band 0 and band 1's slot 0.
std::unique_ptr<juce::XmlElement> sessionWith (juce::AudioPluginInstance& plugin, const juce::PluginDescription& band0,
                                               const juce::PluginDescription* band1 = nullptr)
{
    auto xml = saveState (plugin);
    if (xml == nullptr)
        return nullptr;
    auto* bands = xml->getChildByName ("BANDS");
    const juce::PluginDescription* wanted[2] = { &band0, band1 };
    for (auto* band : bands->getChildIterator())
    {
        const int b = band->getIntAttribute ("index");
        if (b > 1 || wanted[b] == nullptr)
            continue;
        auto* slot = band->createNewChildElement ("SLOT");
        slot->setAttribute ("index", 0);
        slot->setAttribute ("on", 1);
        slot->addChildElement (wanted[b]->createXml().release());
    }
    return xml;
}

void setParameter (juce::AudioPluginInstance& plugin, const juce::String& id, float normalised)
{
    if (auto* p = osvtest::oskaveraParameter (plugin, id))
        p->setValueNotifyingHost (normalised);
}

juce::AudioBuffer<float> noise (int channels, int length, unsigned seed = 9)
{
    juce::AudioBuffer<float> signal (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            signal.setSample (c, i, ((float) (seed >> 9) / 8388608.0f - 1.0f) * 0.5f);
        }
    return signal;
}

// What OSKAVERA's default three zero-latency bands sum to, each band scaled by its gain, delayed by `latency`.
juce::AudioBuffer<float> crossoverSum (const juce::AudioBuffer<float>& input, int latency,
                                       std::array<float, 3> gains = { 1.0f, 1.0f, 1.0f })
{
    return osvtest::defaultBandsSum (input, kRate, latency, gains);
}

juce::AudioBuffer<float> process (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input)
{
    juce::AudioBuffer<float> output (input);
    osvtest::processInBlocks (plugin, output, kBlock);
    return output;
}

float worstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to = -1)
{
    float worst = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = from; i < (to < 0 ? a.getNumSamples() : to); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}
} // namespace

// A DAW's bypass with a DELTA switch on once muted the track.
TEST (BundleHost, TheDawsBypassGivesTheInputWhateverDeltaSays)
{
    auto plugin = loadOskavera();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (kRate, kBlock);
    osvtest::pumpMessages (50);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    bypass->setValueNotifyingHost (1.0f);
    setParameter (*plugin, "delta", 1.0f);
    setParameter (*plugin, "delta1", 1.0f);

    const auto input = noise (2, 24000);
    const auto output = process (*plugin, input);
    EXPECT_LT (worstDifference (output, crossoverSum (input, 0), 4800), 1e-5f);
}

// Hosted plug-ins were created on OSKAVERA's message thread and then driven from the host's.
TEST (BundleHost, HostedPluginsHearOnlyFromTheThreadThatCreatedThem)
{
    const auto log = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("thread-calls.log");
    log.deleteFile();
    ::setenv ("OSV_THREAD_LOG", log.getFullPathName().toRawUTF8(), 1);

    const auto checker = describeUnloaded ("OsvThreadCheck");
    // A second instance, as in any real project: the unloaded one hands its plug-ins to the
    // message thread that the instances share.
    auto neighbour = loadOskavera();
    {
        auto plugin = loadOskavera();
        ASSERT_NE (plugin, nullptr);
        auto session = sessionWith (*plugin, checker, &checker);
        ASSERT_NE (session, nullptr);

        // State before prepare, as some DAWs restore ...
        restoreState (*plugin, *session);
        plugin->prepareToPlay (kRate, kBlock);
        osvtest::pumpMessages (50);
        auto input = noise (2, 8 * kBlock);
        process (*plugin, input);

        // ... automation and a band change that republish the chains, offline rendering ...
        setParameter (*plugin, "bands", 1.0f);
        setParameter (*plugin, "mix0", 0.5f);
        process (*plugin, input);
        osvtest::pumpMessages (100);
        plugin->setNonRealtime (true);
        process (*plugin, input);
        osvtest::pumpMessages (50);

        // ... a save, a new rate, and a restore over running chains, as others do.
        auto saved = saveState (*plugin);
        ASSERT_NE (saved, nullptr);
        plugin->releaseResources();
        plugin->prepareToPlay (44100.0, kBlock);
        restoreState (*plugin, *saved);
        process (*plugin, input);
        osvtest::pumpMessages (100);
        plugin->releaseResources();
    }
    juce::Thread::sleep (300);
    ::unsetenv ("OSV_THREAD_LOG");

    EXPECT_TRUE (log.existsAsFile() == false || log.loadFileAsString().trim().isEmpty())
        << "calls from the wrong thread:\n" << log.loadFileAsString();
}

// A mono-only plug-in restored before the host prepared a mono track was once checked against
// stereo and lost.
TEST (BundleHost, AMonoOnlyPluginOnAMonoTrackLoadsWhicheverComesFirst)
{
    const auto mono = describeUnloaded ("OsvMonoLatency128");
    for (bool stateFirst : { true, false })
    {
        SCOPED_TRACE (stateFirst ? "state, then prepare" : "prepare, then state");
        auto plugin = loadOskavera();
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (osvtest::setMainLayout (*plugin, 1));
        auto session = sessionWith (*plugin, mono);
        ASSERT_NE (session, nullptr);

        if (stateFirst)
            restoreState (*plugin, *session);
        plugin->prepareToPlay (kRate, kBlock);
        if (! stateFirst)
            restoreState (*plugin, *session);
        osvtest::pumpMessages (100);
        EXPECT_EQ (plugin->getLatencySamples(), 128);

        // Band 0 runs through the plug-in; the others wait for it.
        const auto input = noise (1, 24000);
        const auto output = process (*plugin, input);
        EXPECT_LT (worstDifference (output, crossoverSum (input, 128), 4800), 1e-5f);
    }
}

// pluginval once found a crossover not restored: a band change still in flight overwrote it.
TEST (BundleHost, ARestoreWinsOverEveryChangeStillInFlight)
{
    auto plugin = loadOskavera();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (kRate, kBlock);
    osvtest::pumpMessages (50);
    auto input = noise (2, kBlock);

    for (unsigned seed = 1; seed <= 24; ++seed)
    {
        SCOPED_TRACE (seed);
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        auto randomise = [&]
        {
            for (auto* p : plugin->getParameters())
                if (p != plugin->getBypassParameter())
                    p->setValueNotifyingHost (unit (random));
            process (*plugin, input);
        };

        randomise();
        osvtest::pumpMessages (20);
        auto saved = saveState (*plugin);
        ASSERT_NE (saved, nullptr);
        randomise();
        restoreState (*plugin, *saved);
        osvtest::pumpMessages (60);
        process (*plugin, input);
        osvtest::pumpMessages (60);

        auto restored = saveState (*plugin);
        ASSERT_NE (restored, nullptr);
        for (auto* param : saved->getChildWithTagNameIterator ("PARAM"))
        {
            const auto id = param->getStringAttribute ("id");
            const double want = id.startsWith ("delta") ? 0.0 : param->getDoubleAttribute ("value");
            auto* now = restored->getChildByAttribute ("id", id);
            ASSERT_NE (now, nullptr) << id;
            EXPECT_NEAR (now->getDoubleAttribute ("value"), want, std::abs (want) * 1e-5 + 1e-4) << id;
        }
        const auto* cortes = saved->getChildByName ("CORTES");
        const auto* cortesNow = restored->getChildByName ("CORTES");
        ASSERT_TRUE (cortes != nullptr && cortesNow != nullptr);
        EXPECT_TRUE (cortesNow->isEquivalentTo (cortes, false)) << cortes->toString() << "\n" << cortesNow->toString();
    }
}

// An export right after opening a linear-phase project once began with 0.18 s of silence: the
// restored mode went through the live switch-over, and the host heard of the latency late.
TEST (BundleHost, ARestoredLinearPhaseSessionPlaysAtOnceWithItsLatency)
{
    auto plugin = loadOskavera();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (kRate, kBlock);
    osvtest::pumpMessages (50);
    process (*plugin, noise (2, 8 * kBlock, 3));  // playing in zero latency
    ASSERT_EQ (plugin->getLatencySamples(), 0);

    auto session = saveState (*plugin);
    ASSERT_NE (session, nullptr);
    session->getChildByAttribute ("id", "mode")->setAttribute ("value", 1);
    restoreState (*plugin, *session);
    osvtest::pumpMessages (50);  // the DAW's own loop, before it starts the export
    const int latency = plugin->getLatencySamples();
    EXPECT_GT (latency, 4096) << "the host knows the linear-phase latency before any block";

    const auto input = noise (2, 48000, 5);
    const auto output = process (*plugin, input);
    // The splitters start clean: silence for the latency, then the input itself, no fades.
    juce::AudioBuffer<float> expected (2, input.getNumSamples());
    expected.clear();
    for (int c = 0; c < 2; ++c)
        expected.copyFrom (c, latency, input, c, 0, input.getNumSamples() - latency);
    EXPECT_LT (worstDifference (output, expected, 0), 1e-4f);
}

namespace
{
// An OSKAVERA session (made by the plug-in itself) with a fixture plug-in in band 1, slot 0.
std::unique_ptr<juce::XmlElement> sessionWithBand1 (juce::AudioPluginInstance& plugin, const juce::String& fixture)
{
    auto session = sessionWith (plugin, describeUnloaded (fixture));
    if (session == nullptr)
        return nullptr;
    // Only band 1: move the slot sessionWith put into band 0.
    auto* bandsXml = session->getChildByName ("BANDS");
    auto* band0 = bandsXml->getChildByAttribute ("index", "0");
    auto* band1 = bandsXml->getChildByAttribute ("index", "1");
    auto* slot = band0->getChildByName ("SLOT");
    band0->removeChildElement (slot, false);
    band1->addChildElement (slot);
    return session;
}

// OSKAVERA as a DAW has it right before an export: the session restored (mode, band count and a
// plug-in in band 1), the DAW's loop run, then prepared for the export's block size.
std::unique_ptr<juce::AudioPluginInstance> readyForExport (int mode, int bands, const juce::String& fixture, int block)
{
    auto plugin = loadOskavera();
    if (plugin == nullptr)
        return nullptr;
    plugin->prepareToPlay (kRate, kBlock);
    osvtest::pumpMessages (20);

    auto session = fixture.isNotEmpty() ? sessionWithBand1 (*plugin, fixture) : saveState (*plugin);
    if (session == nullptr)
        return nullptr;
    session->getChildByAttribute ("id", "mode")->setAttribute ("value", mode);
    session->getChildByAttribute ("id", "bands")->setAttribute ("value", bands - 2);
    restoreState (*plugin, *session);
    osvtest::pumpMessages (50);

    plugin->releaseResources();
    plugin->prepareToPlay (kRate, block);
    osvtest::pumpMessages (50);  // the DAW's own loop, before the export's first block
    return plugin;
}

juce::AudioBuffer<float> delayed (const juce::AudioBuffer<float>& input, int latency)
{
    juce::AudioBuffer<float> out (input.getNumChannels(), input.getNumSamples());
    out.clear();
    for (int c = 0; c < input.getNumChannels(); ++c)
        out.copyFrom (c, latency, input, c, 0, input.getNumSamples() - latency);
    return out;
}
} // namespace

// Every prepare used to fade all bands in from silence (a 10 ms fade, or the whole first block, and
// later still behind a plug-in whose latency arrived after activation): an export lost its first
// transient and depended on the host's block size from sample 0.
TEST (BundleHost, PlaybackIsExactFromTheFirstSampleAtAnyBlockSize)
{
    const auto noiseIn = noise (2, 48000, 11);
    juce::AudioBuffer<float> impulseIn (2, 48000);
    impulseIn.clear();
    impulseIn.setSample (0, 0, 1.0f);
    impulseIn.setSample (1, 0, -0.5f);

    struct Case { int mode, bands; const char* fixture; int fixtureLatency; };
    for (auto c : { Case { 0, 3, "", 0 }, Case { 0, 3, "OsvLateLatency300", 300 }, Case { 0, 5, "", 0 },
                    Case { 1, 5, "", 0 }, Case { 1, 5, "OsvLateLatency300", 300 } })
    {
        const juce::AudioBuffer<float>* inputs[] = { &noiseIn, &impulseIn };
        for (const auto* input : inputs)
        {
            SCOPED_TRACE (juce::String ("mode ") + juce::String (c.mode) + ", " + juce::String (c.bands) + " bands, "
                          + (c.fixture[0] != 0 ? c.fixture : "empty") + (input == &impulseIn ? ", impulse" : ", noise"));
            std::vector<juce::AudioBuffer<float>> outputs;
            int latency = -1;
            for (int block : { 64, 4096, 16384 })
            {
                auto plugin = readyForExport (c.mode, c.bands, c.fixture, block);
                ASSERT_NE (plugin, nullptr);
                latency = plugin->getLatencySamples();
                juce::AudioBuffer<float> output (*input);
                osvtest::processInBlocks (*plugin, output, block);
                outputs.push_back (output);
            }
            EXPECT_EQ (latency, (c.mode == 1 ? 9216 : 0) + c.fixtureLatency);

            for (size_t i = 1; i < outputs.size(); ++i)
                EXPECT_LT (worstDifference (outputs[i], outputs[0], 0), 1e-6f) << "block size " << i;

            // What the output must be from its first sample on: the input through the crossovers (the
            // three default bands), or, in linear phase, the input itself; delayed by the latency.
            if (c.mode == 1)
            {
                EXPECT_LT (worstDifference (outputs[0], delayed (*input, latency), 0), 1e-4f);
            }
            else if (c.bands == 3)
            {
                EXPECT_LT (worstDifference (outputs[0], crossoverSum (*input, latency), 0), 1e-5f);
            }
        }
    }
}

namespace
{
// A parameter as a session holds it (its own units) and as a host sets it (normalised).
struct Setting
{
    const char* id;
    float value;
    float normalised() const
    {
        const juce::String name (id);
        return name.startsWith ("level") || name == "out" ? (value + 24.0f) / 36.0f : value;  // LEVEL, OUTPUT: -24 ... +12 dB
    }
};
} // namespace

// MUTE, SOLO, LEVEL, OUTPUT and DELTA set before playback once ramped in from their defaults over the whole
// first block (a muted band audible, a soloed one beside the others): an export began differently at every
// block size. Set as parameters before the host prepares, or restored from a session after it prepared (as a
// DAW opens a project and exports at once), they hold from the first sample.
TEST (BundleHost, SettingsMadeBeforePlaybackHoldFromTheFirstSampleAtAnyBlockSize)
{
    const auto input = noise (2, 20000, 12);
    const float half = std::pow (10.0f, -6.0f / 20.0f);
    struct Case { std::vector<Setting> settings; std::array<float, 3> bandGains; };
    const std::vector<Case> cases {
        { { { "mute2", 1.0f } }, { 1.0f, 1.0f, 0.0f } },
        { { { "solo1", 1.0f } }, { 0.0f, 1.0f, 0.0f } },
        { { { "level2", -6.0f } }, { 1.0f, 1.0f, half } },
        { { { "out", -6.0f } }, { half, half, half } },
        // With empty chains a band's difference signal is silence.
        { { { "delta", 1.0f } }, { 0.0f, 0.0f, 0.0f } },
        { { { "delta1", 1.0f }, { "solo0", 1.0f }, { "out", -6.0f } }, { 0.0f, 0.0f, 0.0f } },
    };

    for (const auto& c : cases)
        for (bool fromSession : { false, true })
        {
            const bool delta = juce::String (c.settings[0].id).startsWith ("delta");
            if (fromSession && delta)
                continue;  // a restored project never starts with a DELTA on
            juce::String what = fromSession ? "restored after prepare:" : "set before prepare:";
            for (const auto& setting : c.settings)
                what << " " << setting.id << "=" << setting.value;
            SCOPED_TRACE (what);

            std::vector<juce::AudioBuffer<float>> outputs;
            for (int block : { 64, 4096, 16384 })
            {
                auto plugin = loadOskavera();
                ASSERT_NE (plugin, nullptr);
                if (fromSession)
                {
                    plugin->prepareToPlay (kRate, block);
                    osvtest::pumpMessages (20);
                    auto session = saveState (*plugin);
                    ASSERT_NE (session, nullptr);
                    for (const auto& setting : c.settings)
                        session->getChildByAttribute ("id", setting.id)->setAttribute ("value", setting.value);
                    restoreState (*plugin, *session);
                }
                else
                {
                    for (const auto& setting : c.settings)
                        setParameter (*plugin, setting.id, setting.normalised());
                    plugin->prepareToPlay (kRate, block);
                }
                osvtest::pumpMessages (50);
                juce::AudioBuffer<float> output (input);
                osvtest::processInBlocks (*plugin, output, block);
                outputs.push_back (output);
            }

            EXPECT_LT (worstDifference (outputs[0], crossoverSum (input, 0, c.bandGains), 0), 1e-5f);
            for (size_t i = 1; i < outputs.size(); ++i)
                EXPECT_LT (worstDifference (outputs[i], outputs[0], 0), 1e-6f) << "block size " << i;
        }
}

namespace
{
// The crossovers a session holds, in Hz, from its saved state.
std::vector<double> savedCuts (juce::AudioPluginInstance& plugin)
{
    std::vector<double> cuts;
    if (auto xml = saveState (plugin))
        for (int i = 1; i <= 4; ++i)
            if (auto* param = xml->getChildByAttribute ("id", "cut" + juce::String (i)))
                cuts.push_back (param->getDoubleAttribute ("value"));
    return cuts;
}

// The band count's normalised value for a count of 2 ... 5.
float bandsValue (int bands)
{
    return (float) (bands - 2) / 3.0f;
}
} // namespace

// A host that set "bands" and prepared within about 10 ms got the new band count on the old count's
// crossovers, never derived: prepare took the band count over itself, and the poll then saw no change.
TEST (BundleHost, ABandCountSetJustBeforePrepareGetsItsOwnCrossovers)
{
    const auto block = noise (2, kBlock, 4);
    // OSKAVERA settled at `from` bands, then told `to` inside a block, as a host's change reaches it.
    auto changed = [&block] (int from, int to)
    {
        auto plugin = loadOskavera();
        if (plugin == nullptr)
            return plugin;
        setParameter (*plugin, "bands", bandsValue (from));
        process (*plugin, block);
        osvtest::pumpMessages (50);
        setParameter (*plugin, "bands", bandsValue (to));
        process (*plugin, block);
        return plugin;
    };

    for (int from = 2; from <= 5; ++from)
        for (int to = 2; to <= 5; ++to)
        {
            if (from == to)
                continue;

            // What the poll derives when it has time.
            std::vector<double> expected;
            {
                auto plugin = changed (from, to);
                ASSERT_NE (plugin, nullptr);
                osvtest::pumpMessages (50);
                expected = savedCuts (*plugin);
            }

            for (int waitMs : { 0, 1, 5 })
            {
                SCOPED_TRACE (juce::String (from) + " to " + juce::String (to) + " bands, prepared after "
                              + juce::String (waitMs) + " ms");
                auto plugin = changed (from, to);
                ASSERT_NE (plugin, nullptr);
                if (waitMs > 0)
                    juce::Thread::sleep (waitMs);
                plugin->releaseResources();
                plugin->prepareToPlay (kRate, kBlock);
                osvtest::pumpMessages (50);

                const auto cuts = savedCuts (*plugin);
                ASSERT_EQ (cuts.size(), expected.size());
                for (int i = 0; i < to - 1; ++i)
                    EXPECT_NEAR (cuts[(size_t) i], expected[(size_t) i], 1e-3) << "cut" << (i + 1);
            }
        }
}

// pluginval once found a crossover not restored right after band-count automation every 10 ms: a
// derivation could land after a restore. Band-count changes, prepares, restores and the poll here
// follow each other as fast as a host can make them; the last restore always wins.
TEST (BundleHost, BandCountChangesPreparesAndRestoresAsFastAsAHostCanMakeThem)
{
    auto plugin = loadOskavera();
    ASSERT_NE (plugin, nullptr);
    const auto block = noise (2, 64, 6);
    std::mt19937 random (0x51);
    std::uniform_int_distribution<int> bandCount (2, 5), action (0, 9);

    for (int round = 0; round < 30; ++round)
    {
        SCOPED_TRACE (round);
        setParameter (*plugin, "bands", bandsValue (bandCount (random)));
        setParameter (*plugin, "cut1", std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
        process (*plugin, block);
        osvtest::pumpMessages (20);
        auto saved = saveState (*plugin);
        ASSERT_NE (saved, nullptr);

        for (int step = 0; step < 40; ++step)
        {
            setParameter (*plugin, "bands", bandsValue (bandCount (random)));
            process (*plugin, block);
            switch (action (random))
            {
                case 0: plugin->prepareToPlay (kRate, 64); break;
                case 1: restoreState (*plugin, *saved); break;
                case 2: juce::Thread::sleep (std::uniform_int_distribution<int> (0, 12) (random)); break;
                default: break;
            }
        }
        restoreState (*plugin, *saved);
        if (round % 2 == 0)
            plugin->prepareToPlay (kRate, 64);
        osvtest::pumpMessages (40);
        process (*plugin, block);
        osvtest::pumpMessages (40);

        auto now = saveState (*plugin);
        ASSERT_NE (now, nullptr);
        for (const char* id : { "bands", "cut1", "cut2", "cut3", "cut4" })
        {
            const double want = saved->getChildByAttribute ("id", id)->getDoubleAttribute ("value");
            EXPECT_NEAR (now->getChildByAttribute ("id", id)->getDoubleAttribute ("value"), want,
                         std::abs (want) * 1e-5 + 1e-4) << id;
        }
    }
}

// A change made while the host was not processing (a DAW whose stopped transport calls no blocks) was faded at
// the next block, often an export's first: fade-out, silence and fade-in where nothing had played since. It
// takes effect at that block as if the host had prepared with it, and the host (and the editor) know its
// latency before; the same change made while blocks run still fades.
TEST (BundleHost, ChangesMadeWhileNoBlocksRunTakeEffectAtTheNextBlockWithoutAFade)
{
    struct Case { const char* what; const char* id; float normalised; const char* fixture; int latency; };
    const Case cases[] = {
        { "3 to 5 bands", "bands", bandsValue (5), "", 0 },
        { "zero latency to linear phase", "mode", 1.0f, "", 9216 },
        { "a plug-in restored into band 1", "", 0.0f, "OsvLatency64", 64 },
    };
    const auto input = noise (2, 16 * kBlock, 21);
    const auto silence = [] (int length) { juce::AudioBuffer<float> b (2, length); b.clear(); return b; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto change = [&c] (juce::AudioPluginInstance& plugin)
        {
            if (juce::String (c.fixture).isNotEmpty())
            {
                auto session = sessionWithBand1 (plugin, c.fixture);
                ASSERT_NE (session, nullptr);
                restoreState (plugin, *session);
            }
            else
            {
                setParameter (plugin, c.id, c.normalised);
            }
        };

        // What a host that prepared with the change plays.
        auto fresh = loadOskavera();
        ASSERT_NE (fresh, nullptr);
        change (*fresh);
        fresh->prepareToPlay (kRate, kBlock);
        osvtest::pumpMessages (50);
        ASSERT_EQ (fresh->getLatencySamples(), c.latency);
        const auto expected = process (*fresh, input);

        // Played silence, stopped, changed; the DAW's loop runs a while before the next block.
        auto stopped = loadOskavera();
        ASSERT_NE (stopped, nullptr);
        stopped->prepareToPlay (kRate, kBlock);
        osvtest::pumpMessages (20);
        process (*stopped, silence (16 * kBlock));
        change (*stopped);
        osvtest::pumpMessages (1000);
        EXPECT_EQ (stopped->getLatencySamples(), c.latency) << "known before the next block";
        EXPECT_LT (worstDifference (process (*stopped, input), expected, 0), 1e-6f);

        // The same change while blocks run: with a constant input, which the crossovers pass unchanged, the
        // fade shows as a dip towards silence.
        auto running = loadOskavera();
        ASSERT_NE (running, nullptr);
        running->prepareToPlay (kRate, kBlock);
        osvtest::pumpMessages (20);
        juce::AudioBuffer<float> steady (2, 48 * kBlock);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (steady.getWritePointer (ch), 0.5f, steady.getNumSamples());
        juce::MidiBuffer midi;
        constexpr int kChangeAt = 16;
        float lowestAfter = 1.0f;
        for (int b = 0; b < 48; ++b)
        {
            if (b == kChangeAt)
                change (*running);
            juce::AudioBuffer<float> block (steady.getArrayOfWritePointers(), 2, b * kBlock, kBlock);
            running->processBlock (block, midi);
            for (int i = 0; b >= kChangeAt && i < kBlock; ++i)
                lowestAfter = std::min (lowestAfter, std::abs (block.getSample (0, i)));
            osvtest::pumpMessages (2);
        }
        EXPECT_NEAR (steady.getSample (0, kChangeAt * kBlock - 1), 0.5f, 1e-3f) << "settled before the change";
        EXPECT_LT (lowestAfter, 0.05f) << "faded";
    }
}

// pluginval found "Crossover 1 not restored on setStateInformation": after a band-count change the
// poll wrote every crossover back to the host, changed or not, over values the host had set since,
// and the host and OSKAVERA then disagreed at the next state call. Here one thread automates the band
// count and the crossovers, a block after each change, as a host's automation does, while the host's
// main thread saves as fast as it can: every crossover the host set after its last band change must
// be saved as the host set it. Only a crossover that OSKAVERA wrote while the host's newer value was
// still on its way (set in the host, not yet through a block) may differ; the host sees that write.
TEST (BundleHost, SavedCrossoversAreWhatTheHostLastSetWhileItAutomatesAndSaves)
{
    auto plugin = loadOskavera();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (kRate, 64);
    osvtest::pumpMessages (50);
    juce::AudioProcessorParameter* cuts[4] {};
    for (int i = 0; i < 4; ++i)
        ASSERT_NE (cuts[i] = osvtest::oskaveraParameter (*plugin, "cut" + juce::String (i + 1)), nullptr);
    auto* bands = osvtest::oskaveraParameter (*plugin, "bands");
    ASSERT_NE (bands, nullptr);

    // What the host last set. `sequence` is odd while the automation changes it.
    struct HostSide : juce::AudioProcessorParameter::Listener
    {
        std::atomic<unsigned> sequence { 0 };
        std::atomic<float> value[4] {};
        std::atomic<bool> setSinceBandChange[4] {}, inFlight[4] {}, overtaken[4] {};
        std::atomic<int> savesChecked { 0 };
        juce::AudioProcessorParameter* cuts[4] {};

        // Only OSKAVERA's own writes reach a listener here: the automation sets values without
        // notifying.
        void parameterValueChanged (int index, float) override
        {
            for (int i = 0; i < 4; ++i)
                if (cuts[i]->getParameterIndex() == index && inFlight[i])
                    overtaken[i] = true;
        }
        void parameterGestureChanged (int, bool) override {}
    } host;
    for (int i = 0; i < 4; ++i)
    {
        host.cuts[i] = cuts[i];
        cuts[i]->addListener (&host);
    }

    constexpr int kRounds = 30;
    std::atomic<bool> automating { true };
    std::thread automation ([&]
    {
        std::mt19937 random (23);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        juce::AudioBuffer<float> block (2, 64);
        juce::MidiBuffer midi;
        auto play = [&] { block.clear(); plugin->processBlock (block, midi); };
        int count = 3;
        for (int round = 0; round < kRounds; ++round)
        {
            count = 2 + (count - 2 + 1 + (int) (random() % 3)) % 4;  // a different band count
            ++host.sequence;
            bands->setValue (bandsValue (count));
            for (auto& set : host.setSinceBandChange)
                set = false;
            ++host.sequence;
            play();

            // Its crossovers, most at once and some after OSKAVERA's poll has had its turn.
            for (int step = 0; step < 6; ++step)
            {
                const int i = (int) (random() % (unsigned) (count - 1));
                const float v = unit (random);
                ++host.sequence;
                host.overtaken[i] = false;
                host.inFlight[i] = true;
                cuts[i]->setValue (v);
                host.value[i] = v;
                host.setSinceBandChange[i] = true;
                ++host.sequence;
                play();
                host.inFlight[i] = false;
                if (step >= 3)
                    juce::Thread::sleep (8);
            }
            // The round ends once a save after its last change has been checked.
            const int checked = host.savesChecked.load();
            while (host.savesChecked.load() < checked + 2)
                juce::Thread::sleep (1);
        }
        automating = false;
    });

    const juce::NormalisableRange<float> range (20.0f, 20000.0f, 0.0f, osv::kCutSkew);
    juce::StringArray wrong;
    while (automating)
    {
        const unsigned before = host.sequence.load();
        if ((before & 1) != 0)
            continue;
        float value[4];
        bool hosts[4];
        for (int i = 0; i < 4; ++i)
        {
            value[i] = host.value[i];
            hosts[i] = host.setSinceBandChange[i];
        }
        const auto saved = saveState (*plugin);
        if (saved == nullptr)
            wrong.addIfNotAlreadyThere ("no state");
        if (saved == nullptr || host.sequence.load() != before)
        {
            host.savesChecked += saved == nullptr ? 1 : 0;
            continue;
        }
        for (int i = 0; i < 4; ++i)
        {
            if (! hosts[i] || host.overtaken[i])
                continue;
            const auto* param = saved->getChildByAttribute ("id", "cut" + juce::String (i + 1));
            const double savedHz = param->getDoubleAttribute ("value");
            const double hostHz = range.convertFrom0to1 (value[i]);
            if (std::abs (savedHz / hostHz - 1.0) > 1.0e-4 && wrong.size() < 10)
                wrong.addIfNotAlreadyThere ("cut" + juce::String (i + 1) + ": host " + juce::String (hostHz) + " Hz, saved "
                                            + juce::String (savedHz) + " Hz");
        }
        ++host.savesChecked;
    }
    automation.join();
    for (auto* cut : cuts)
        cut->removeListener (&host);
    EXPECT_GE (host.savesChecked.load(), 2 * kRounds);
    EXPECT_TRUE (wrong.isEmpty()) << wrong.joinIntoString ("\n");
}
