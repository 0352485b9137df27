// OSKAVERA through its bundle in a JUCE host that calls prepare and the state from a worker thread
// while OSKAVERA's editor is open. JUCE's VST3 hosting holds the host's message-manager lock around
// each of those calls, which parks the host's GUI thread until the call returns; with the editor open
// that thread is also OSKAVERA's message thread, the one its hosted plug-ins belong to. On the
// virtual display the test harness starts.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace
{
constexpr double kRate = 48000.0, kNewRate = 44100.0;
constexpr int kBlock = 512, kNewBlock = 1024;
// Far beyond anything a working call takes, even on a loaded machine: a worker still inside after
// this long is deadlocked.
constexpr int kDeadlockSeconds = 60;

// Runs `calls` on a worker thread that holds the host's message-manager lock throughout, as JUCE's
// hosting does around each call (and a host around a run of them); this thread meanwhile runs its
// message loop, so it is parked on the lock until the worker lets go. A worker that is still inside
// after kDeadlockSeconds never comes back: the test fails and the process ends. Returns the worker's
// kernel thread id.
pid_t onWorkerWithGuiParked (const std::function<void()>& calls)
{
    pid_t workerId = 0;
    std::mutex mutex;
    std::condition_variable woken;
    bool finished = false;
    std::thread watchdog ([&]
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (! woken.wait_for (lock, std::chrono::seconds (kDeadlockSeconds), [&] { return finished; }))
        {
            std::fprintf (stderr, "FAILED: the host's worker is still inside OSKAVERA after %d s: deadlocked\n",
                          kDeadlockSeconds);
            std::fflush (stderr);
            std::_Exit (EXIT_FAILURE);
        }
    });
    std::thread worker ([&]
    {
        workerId = gettid();
        {
            const juce::MessageManagerLock gui;
            calls();
        }
        const std::lock_guard<std::mutex> lock (mutex);
        finished = true;
        woken.notify_all();
    });

    for (;;)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (finished)
                break;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    worker.join();
    watchdog.join();
    return workerId;
}

using osvtest::describeUnloaded;
using osvtest::restoreState;
using osvtest::saveState;

juce::PluginDescription lspPlugin (const juce::String& name)
{
    juce::PluginDescription d;
    d.name = "LSP " + name;
    d.pluginFormatName = "LV2";
    d.fileOrIdentifier = "http://lsp-plug.in/plugins/lv2/" + name;
    d.uniqueId = d.fileOrIdentifier.hashCode();
    return d;
}

juce::XmlElement* slotElement (juce::XmlElement& state, int band)
{
    if (auto* bands = state.getChildByName ("BANDS"))
        if (auto* b = bands->getChildByAttribute ("index", juce::String (band)))
            return b->getChildByName ("SLOT");
    return nullptr;
}

double parameter (const juce::XmlElement& state, const char* id)
{
    auto* p = state.getChildByAttribute ("id", id);
    return p != nullptr ? p->getDoubleAttribute ("value") : std::nan ("");
}

// Parameters, band slots (plug-in, switch and state) and remembered crossovers of two states.
void expectSameSession (const juce::XmlElement& got, const juce::XmlElement& want)
{
    int parameters = 0;
    for (auto* p : want.getChildWithTagNameIterator ("PARAM"))
    {
        ++parameters;
        const auto id = p->getStringAttribute ("id");
        EXPECT_NEAR (parameter (got, id.toRawUTF8()), p->getDoubleAttribute ("value"), 1e-6) << id;
    }
    EXPECT_EQ (parameters, 39);
    for (const char* part : { "BANDS", "CORTES" })
    {
        auto* a = got.getChildByName (part);
        auto* b = want.getChildByName (part);
        ASSERT_TRUE (a != nullptr && b != nullptr) << part;
        EXPECT_TRUE (a->isEquivalentTo (b, false)) << part << " is\n" << a->toString() << "\nnot\n" << b->toString();
    }
}

juce::AudioBuffer<float> noise (int length, unsigned seed)
{
    juce::AudioBuffer<float> signal (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            signal.setSample (c, i, ((float) (seed >> 9) / 8388608.0f - 1.0f) * 0.5f);
        }
    return signal;
}


struct BundleWorker : ::testing::Test
{
    BundleWorker()
    {
        osvtest::initialiseJuce();
        osvtest::installXErrorHandler();
    }

    static juce::File home() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }
};
} // namespace

// A JUCE host with OSKAVERA's editor open prepared and saved on a worker: with a VST3 plug-in in a
// band every call hung for good, with an LV2 plug-in the restore did, and with empty bands each call
// took ten seconds. Prepare, save and restore now return; a save gets the whole session, the
// one just restored included; and once the GUI thread is free again the restore is in place, the
// hosted plug-ins are prepared for the new rate and block size on their own thread, and the first
// full block is exact.
TEST_F (BundleWorker, PrepareAndStateFromAWorkerReturnWhileTheEditorsThreadIsParked)
{
    const auto log = home().getChildFile ("thread-calls.log");
    log.deleteFile();
    ::setenv ("OSV_THREAD_LOG", log.getFullPathName().toRawUTF8(), 1);

    std::vector<pid_t> workers;
    struct Case { const char* name; juce::PluginDescription plugin; };
    const Case cases[] = { { "empty bands", {} },
                           { "a VST3 plug-in", describeUnloaded ("OsvThreadCheck") },
                           { "an LV2 plug-in", lspPlugin ("comp_delay_stereo") } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool hosted = c.plugin.name.isNotEmpty();
        juce::String error;
        auto plugin = osvtest::loadPlugin (juce::File (OSV_PLUGIN_BUNDLE), kRate, kBlock, &error);
        ASSERT_NE (plugin, nullptr) << error;
        plugin->enableAllBuses();
        plugin->prepareToPlay (kRate, kBlock);

        // With the editor open, the host's GUI thread is OSKAVERA's message thread.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (40, 30);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        osvtest::pumpMessages (400);

        // The session: the plug-in in band 0.
        auto session = saveState (*plugin);
        ASSERT_NE (session, nullptr);
        if (hosted)
        {
            auto* slot = session->getChildByName ("BANDS")->getChildByAttribute ("index", "0")->createNewChildElement ("SLOT");
            slot->setAttribute ("index", 0);
            slot->setAttribute ("on", 1);
            slot->addChildElement (c.plugin.createXml().release());
        }
        restoreState (*plugin, *session);
        osvtest::pumpMessages (100);
        const auto loaded = saveState (*plugin);
        ASSERT_NE (loaded, nullptr);
        if (hosted)
        {
            ASSERT_NE (slotElement (*loaded, 0), nullptr) << "the plug-in did not load";
        }

        std::unique_ptr<juce::XmlElement> whileParked, restored, afterRestore;
        workers.push_back (onWorkerWithGuiParked ([&]
        {
            plugin->releaseResources();
            plugin->setRateAndBufferSizeDetails (kNewRate, kNewBlock);
            plugin->prepareToPlay (kNewRate, kNewBlock);

            whileParked = saveState (*plugin);
            if (whileParked == nullptr)
                return;

            // A session of its own: band 1 at half MIX, the plug-in moved to band 2, a remembered
            // crossover list for four bands.
            restored = std::make_unique<juce::XmlElement> (*whileParked);
            restored->getChildByAttribute ("id", "mix1")->setAttribute ("value", 50.0);
            if (auto* slot = slotElement (*restored, 0))
            {
                auto* bands = restored->getChildByName ("BANDS");
                bands->getChildByAttribute ("index", "0")->removeChildElement (slot, false);
                bands->getChildByAttribute ("index", "2")->addChildElement (slot);
            }
            auto* list = restored->getChildByName ("CORTES")->createNewChildElement ("N");
            list->setAttribute ("bandas", 4);
            for (int i = 0; i < 3; ++i)
                list->setAttribute ("c" + juce::String (i), juce::String (150 * (i + 1) * (i + 1)) + ".0");
            restoreState (*plugin, *restored);
            afterRestore = saveState (*plugin);
        }));

        // Whatever the message thread could not do meanwhile, a save still has the whole session ...
        ASSERT_NE (whileParked, nullptr);
        EXPECT_FALSE (std::isnan (parameter (*whileParked, "cut1")));
        EXPECT_NE (whileParked->getChildByName ("CORTES"), nullptr);
        EXPECT_TRUE (whileParked->getChildByName ("BANDS")->isEquivalentTo (loaded->getChildByName ("BANDS"), false))
            << whileParked->getChildByName ("BANDS")->toString();
        // ... a save right after a restore gets what was restored ...
        ASSERT_NE (afterRestore, nullptr);
        expectSameSession (*afterRestore, *restored);

        // ... and the GUI thread, free again, finishes the restore and the preparation.
        osvtest::pumpMessages (200);
        auto now = saveState (*plugin);
        ASSERT_NE (now, nullptr);
        expectSameSession (*now, *restored);
        EXPECT_EQ (plugin->getLatencySamples(), 0);

        // From the first sample the output is the crossovers' sum, band 2 through the plug-in (the
        // fixture at unity gain; half MIX in band 1, which holds none, changes nothing).
        const auto input = noise (20 * kNewBlock, 5);
        juce::AudioBuffer<float> output (input);
        osvtest::processInBlocks (*plugin, output, kNewBlock);
        if (c.plugin.pluginFormatName != "LV2")
        {
            const auto expected = osvtest::defaultBandsSum (input, kNewRate);
            float worst = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    worst = std::max (worst, std::abs (output.getSample (ch, i) - expected.getSample (ch, i)));
            EXPECT_LT (worst, 1e-5f);
        }
        EXPECT_GT (output.getRMSLevel (0, 0, output.getNumSamples()), 0.05f);

        // The host's audio may start before the GUI thread is back: until the plug-ins have been
        // prepared for the new block size on their own thread, none of them runs and the bands stay
        // silent.
        juce::AudioBuffer<float> early (2, 2 * kNewBlock);
        workers.push_back (onWorkerWithGuiParked ([&]
        {
            plugin->releaseResources();
            plugin->setRateAndBufferSizeDetails (kRate, 2 * kNewBlock);
            plugin->prepareToPlay (kRate, 2 * kNewBlock);
            early = noise (2 * kNewBlock, 7);
            juce::MidiBuffer midi;
            plugin->processBlock (early, midi);
        }));
        if (hosted)
        {
            EXPECT_EQ (early.getMagnitude (0, 2 * kNewBlock), 0.0f);
        }
        osvtest::pumpMessages (200);
        early = noise (2 * kNewBlock, 7);
        osvtest::processInBlocks (*plugin, early, 2 * kNewBlock);
        EXPECT_GT (early.getRMSLevel (0, 0, 2 * kNewBlock), 0.05f);

        editor.reset();
        plugin->releaseResources();
        plugin.reset();
        osvtest::pumpMessages (100);
    }
    ::unsetenv ("OSV_THREAD_LOG");
    // (JUCE hands OSKAVERA's message thread over as the editor opens and closes, and a plug-in made
    // before goes on with the new thread; only the host's worker must never reach a hosted plug-in.)
    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());
    for (const auto& line : lines)
        for (const auto worker : workers)
            EXPECT_FALSE (line.contains ("called on thread " + juce::String (worker) + ",")) << line;
}
