// A scripted session while audio runs on its own thread: plug-ins are loaded, removed, moved,
// copied and switched, the band count and parameters change and a hosted plug-in changes its
// latency, with the editor open, ticking and drawn the whole time; and the editor opened and closed
// a hundred times while audio runs. The audio thread must not allocate, free or lock at any point
// (counting build), and the runs must be free of data races (ThreadSanitizer build).

#include "engine/FirBuilder.h"
#include "engine/PluginProcessor.h"
#include "library/Lv2Format.h"
#include "realtime/AudioThreadWatch.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <malloc.h>
#include <thread>
#include <vector>

namespace
{
// Plays blocks on its own thread the way JUCE's VST3 wrapper does: host automation and changes of
// the offline flag arrive on this thread, right before the block, and the blocks come in every
// length up to four times the prepared size. On request, a NaN or infinity now and then in the
// first channel.
class AudioThread
{
public:
    static constexpr int kLengths[] = { 256, 1000, 77, 1, 513, 255, 256, 1024, 3 };

    AudioThread (OskaveraAudioProcessor& p, int channels, int preparedBlock)
        : processor (p), buffer (channels, 4 * preparedBlock)
    {
        for (const char* id : { "bands", "cut3", "mix1", "level0", "out", "solo1", "delta2" })
            automated.push_back (processor.parameters.getParameter (id));
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    // Asks for host automation of every automated parameter (and a flip of the offline flag) in
    // the blocks to come.
    void automate (bool on) { automating = on; }
    void sendNonFinite (bool on) { nonFinite = on; }

    long blocks() const { return blockCount.load(); }
    long notifications() const { return notificationCount.load(); }

private:
    void run()
    {
        rtwatch::markAudioThread (true);
        juce::MidiBuffer midi;
        unsigned noise = 1;
        size_t lengthIndex = 0;
        while (running.load())
        {
            const int n = std::min (kLengths[lengthIndex++ % std::size (kLengths)], buffer.getNumSamples());
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
            for (int c = 0; c < block.getNumChannels(); ++c)
                for (int i = 0; i < n; ++i)
                {
                    noise = noise * 1664525u + 1013904223u;
                    block.setSample (c, i, ((float) (noise >> 9) / 8388608.0f - 1.0f) * 0.25f);
                }
            if (nonFinite.load() && blockCount.load() % 8 == 0)
                block.setSample (0, n / 2, blockCount.load() % 16 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                                       : std::numeric_limits<float>::infinity());
            if (automating.load())
                automateOnce (noise);
            processor.processBlock (block, midi);
            ++blockCount;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
        rtwatch::markAudioThread (false);
    }

    // What the wrapper does with a parameter change from the host: set it, then tell the
    // parameter's listeners, from inside process(). And the offline flag, now and then.
    void automateOnce (unsigned noise)
    {
        for (auto* parameter : automated)
        {
            const float value = (float) ((noise >> 12) % 1000) / 999.0f;
            noise = noise * 1664525u + 1013904223u;
            parameter->setValue (value);
            parameter->sendValueChangedMessageToListeners (value);
            ++notificationCount;
        }
        if (blockCount.load() % 7 == 0)
            processor.setNonRealtime (! processor.isNonRealtime());
    }

    OskaveraAudioProcessor& processor;
    juce::AudioBuffer<float> buffer;
    std::vector<juce::AudioProcessorParameter*> automated;
    std::atomic<bool> running { true }, automating { false }, nonFinite { false };
    std::atomic<long> blockCount { 0 }, notificationCount { 0 };
    std::thread thread;
};

// One of LSP's LV2 plug-ins from the system's LV2 folders (Debian's lsp-plugins-lv2), or null when
// it is not installed. The format, and the plug-in data it loads, lives as long as the test.
std::unique_ptr<juce::AudioPluginInstance> lsp (const char* name)
{
    static osv::Lv2Format format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::String ("http://lsp-plug.in/plugins/lv2/") + name);
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 256, error);
    EXPECT_NE (instance, nullptr) << name << ": " << error;
    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> fixture (const char* name)
{
    juce::String error;
    auto instance = osvtest::loadPlugin (osvtest::fixture (name), 48000.0, 256, &error);
    EXPECT_NE (instance, nullptr) << name << ": " << error;
    return instance;
}

void setParameter (OskaveraAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// The editor the message thread keeps open while a session runs, or null.
juce::AudioProcessorEditor* shownEditor = nullptr;

// Draws the whole editor, spectrum included, the way a repaint does (no display is needed).
void drawEditor (juce::AudioProcessorEditor& editor)
{
    juce::Image image (juce::Image::ARGB, std::max (1, editor.getWidth()), std::max (1, editor.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    editor.paintEntireComponent (g, true);
}

// Lets the message thread run: timers (the editor's 33 ms tick among them), async updates and the
// hosted plug-ins' own messages; then draws the open editor.
void settle (int ms = 120)
{
    osvtest::pumpMessages (ms);
    if (shownEditor != nullptr)
        drawEditor (*shownEditor);
}

// Bytes the allocator has handed out and not had back.
size_t bytesInUse() { return mallinfo2().uordblks; }
} // namespace

TEST (RealTime, AudioThreadNeitherAllocatesNorFreesNorLocksDuringAScriptedSession)
{
    osvtest::initialiseJuce();
    rtwatch::warmUp();

    for (int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels == 2 ? "stereo" : "mono");
        auto processor = std::make_unique<OskaveraAudioProcessor>();
        const auto set = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        ASSERT_TRUE (processor->setBusesLayout ({ { set }, { set } }));
        processor->prepareToPlay (48000.0, 256);

        juce::String error;
        auto& host = processor->host;
        long notifications = 0;
        int lv2Sessions = 0;
        rtwatch::resetCounts();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        shownEditor = editor.get();
        {
            AudioThread audio (*processor, channels, 256);
            settle();

            ASSERT_TRUE (host.load (0, 0, fixture ("OsvGain"), error)) << error;
            settle();
            ASSERT_TRUE (host.load (1, 0, fixture ("OsvLatency256"), error)) << error;
            ASSERT_TRUE (host.load (1, 1, fixture ("OsvLatency64"), error)) << error;
            settle();
            ASSERT_TRUE (host.load (2, 3, fixture ("OsvLatencyChanging"), error)) << error;
            settle();
            setParameter (*processor, "level1", -6.0f);
            setParameter (*processor, "mix0", 40.0f);
            setParameter (*processor, "cut1", 900.0f);
            settle();
            host.toggle (1, 0);
            settle();
            host.move (1, 0, 5);
            settle();
            ASSERT_TRUE (host.copy (0, 0, 2, 0, error)) << error;
            settle();

            // The hosted plug-in reports a new latency through the host's restart mechanism.
            auto* changing = host.slots[2][3].instance.get();
            ASSERT_NE (changing, nullptr);
            changing->getParameters()[0]->setValueNotifyingHost (0.25f);
            settle (300);

            // LV2 plug-ins beside the VST3 ones: loaded, moved, copied, switched and removed while
            // audio runs.
            const char* equalizer = channels == 2 ? "para_equalizer_x16_stereo" : "para_equalizer_x16_mono";
            const char* compressor = channels == 2 ? "compressor_stereo" : "compressor_mono";
            if (auto eq = lsp (equalizer))
            {
                ASSERT_TRUE (host.load (0, 2, std::move (eq), error)) << error;
                ASSERT_TRUE (host.load (1, 2, lsp (compressor), error)) << error;
                settle();
                host.move (0, 2, 4);
                settle();
                ASSERT_TRUE (host.copy (1, 2, 2, 1, error)) << error;
                settle();
                host.toggle (2, 1);
                settle();
                host.remove (0, 4);
                settle();
                ++lv2Sessions;

                // Other shapes: a mono plug-in (two instances in a stereo band, kept in step) and a
                // sidechain compressor fed silence on its sidechain.
                ASSERT_TRUE (host.load (0, 5, lsp ("compressor_mono"), error)) << error;
                ASSERT_TRUE (host.load (0, 6, lsp (channels == 2 ? "sc_compressor_stereo" : "sc_compressor_mono"), error))
                    << error;
                settle();
                host.slots[0][5].instance->getParameters()[1]->setValueNotifyingHost (0.3f);
                settle();
                ASSERT_TRUE (host.copy (0, 5, 1, 6, error)) << error;
                settle();
                host.remove (0, 5);
                settle();
            }

            ASSERT_TRUE (host.load (0, 7, fixture ("OsvMonoGain"), error)) << error;
            settle();
            host.slots[0][7].instance->getParameters()[0]->setValueNotifyingHost (0.7f);
            settle();

            setParameter (*processor, "bands", 3.0f);  // 5 bands
            settle (300);
            setParameter (*processor, "solo2", 1.0f);
            setParameter (*processor, "delta", 1.0f);
            setParameter (*processor, "bypass", 1.0f);
            settle();
            setParameter (*processor, "bands", 0.0f);  // 2 bands
            settle (300);
            host.remove (0, 0);
            host.remove (1, 5);
            settle();
            // Linear phase: kernels designed on the builder thread, taken over by the audio thread.
            setParameter (*processor, "bands", 3.0f);
            setParameter (*processor, "mode", 1.0f);
            settle (400);
            audio.sendNonFinite (true);
            for (int step = 0; step < 30; ++step)
            {
                setParameter (*processor, "cut2", 600.0f + 40.0f * (float) step);
                settle (step % 10 == 9 ? 80 : 5);  // rests now and then, so new kernels arrive
            }
            settle (300);
            audio.sendNonFinite (false);

            // A session restored over the running configuration: taken over with its gains at once.
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            setParameter (*processor, "mode", 0.0f);
            setParameter (*processor, "level2", -12.0f);
            settle (300);
            processor->setStateInformation (state.getData(), (int) state.getSize());
            settle (300);

            // Host automation and offline switches from inside the block, as JUCE's wrapper
            // delivers them, with the message thread working through what they ask for.
            audio.automate (true);
            settle (600);
            audio.automate (false);
            settle (300);
            audio.stop();
            EXPECT_GT (audio.blocks(), 100);
            notifications += audio.notifications();
        }

        // The host stops asking for audio; what changes meanwhile takes over at its next block, at once.
        setParameter (*processor, "bands", 0.0f);
        setParameter (*processor, "mode", 0.0f);
        setParameter (*processor, "mute1", 1.0f);
        ASSERT_TRUE (host.load (1, 4, fixture ("OsvLatency64"), error)) << error;
        for (int wait = 0; wait < 100 && ! processor->isAudioStopped(); ++wait)
            settle (10);
        EXPECT_TRUE (processor->isAudioStopped());
        setParameter (*processor, "bands", 2.0f);
        setParameter (*processor, "mode", 1.0f);
        settle (50);
        {
            AudioThread audio (*processor, channels, 256);
            settle (300);
            audio.stop();
        }
        shownEditor = nullptr;
        editor.reset();

        // A new sample rate (audio stopped, as hosts do it), then linear phase again and back, with
        // non-finite input in both modes.
        processor->setRateAndBufferSizeDetails (96000.0, 256);
        processor->prepareToPlay (96000.0, 256);
        {
            AudioThread audio (*processor, channels, 256);
            audio.sendNonFinite (true);
            settle (400);
            setParameter (*processor, "cut1", 150.0f);
            settle (300);
            setParameter (*processor, "mode", 0.0f);
            settle (300);
            audio.stop();
        }
        // Every kernel designed is freed or still held, once the builder has caught up.
        const auto balanced = [&] { return processor->getKernelsDesigned() == processor->getKernelsFreed() + processor->getKernelsHeld(); };
        for (int wait = 0; wait < 100 && ! balanced(); ++wait)
            juce::Thread::sleep (10);
        EXPECT_GT (processor->getKernelsFreed(), 0);
        EXPECT_EQ (processor->getKernelsDesigned(), processor->getKernelsFreed() + processor->getKernelsHeld());

        const auto counts = rtwatch::counts();
        if (rtwatch::countingEnabled())
        {
            EXPECT_EQ (counts.allocations, 0);
            EXPECT_EQ (counts.frees, 0);
            EXPECT_EQ (counts.locks, 0);
            EXPECT_GT (notifications, 0);
            std::printf ("audio thread: %ld locks inside JUCE's hosting of VST3 processBlock calls, %ld inside its "
                         "hosting of LV2 (%s), and %ld in JUCE's parameter notifications of %ld automation points "
                         "(not ours)\n",
                         counts.hostedLocks, counts.hostedLv2Locks,
                         lv2Sessions > 0 ? "LSP's equalizer and compressor loaded" : "no LSP plug-ins installed",
                         counts.notificationLocks, notifications);
            std::printf ("audio thread, inside JUCE's LV2 hosting: %ld allocations, %ld frees\n",
                         counts.hostedLv2Allocations, counts.hostedLv2Frees);
        }
        processor.reset();
        settle (50);
    }
}

TEST (RealTime, OpeningAndClosingTheEditorAHundredTimesWhileAudioRunsLeaksNothing)
{
    osvtest::initialiseJuce();
    rtwatch::warmUp();
    auto processor = std::make_unique<OskaveraAudioProcessor>();
    ASSERT_TRUE (osvtest::setMainLayout (*processor, 2));
    processor->prepareToPlay (48000.0, 256);
    juce::String error;
    ASSERT_TRUE (processor->host.load (1, 0, fixture ("OsvGain"), error)) << error;
    setParameter (*processor, "bands", 3.0f);
    settle();

    rtwatch::resetCounts();
    size_t afterWarmUp = 0, editorFootprint = 0;
    {
        AudioThread audio (*processor, 2, 256);
        for (int round = 0; round < 100; ++round)
        {
            const size_t closed = bytesInUse();
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            osvtest::pumpMessages (40);  // a tick or two
            drawEditor (*editor);
            if (round == 0)
                editorFootprint = bytesInUse() - closed;
            editor.reset();
            osvtest::pumpMessages (5);
            if (round == 9)
                afterWarmUp = bytesInUse();
        }
        audio.stop();
        EXPECT_GT (audio.blocks(), 100);
    }
    const auto counts = rtwatch::counts();
    if (rtwatch::countingEnabled())
    {
        EXPECT_EQ (counts.allocations, 0);
        EXPECT_EQ (counts.frees, 0);
        EXPECT_EQ (counts.locks, 0);
        // Ninety more editors may not keep even one editor's worth of memory between them.
        const auto grown = (long) bytesInUse() - (long) afterWarmUp;
        std::printf ("one open editor: %zu bytes; growth over the last 90 rounds: %ld bytes\n", editorFootprint, grown);
        EXPECT_GT (editorFootprint, 0u);
        EXPECT_LT (grown, (long) editorFootprint);
    }
    processor.reset();
    settle (50);
}

// A host's export thread prepares again and again (Ardour flushes its plug-ins from its process thread
// at every export), with the mode and band count changed in between, while the message thread keeps
// reporting latency from its own steps: the latency reports of the two threads must not race
// (ThreadSanitizer build), and the last report is the processor's latency.
TEST (RealTime, PreparingFromAHostThreadWhileTheMessageThreadReportsLatencyIsRaceFree)
{
    osvtest::initialiseJuce();
    auto processor = std::make_unique<OskaveraAudioProcessor>();
    ASSERT_TRUE (osvtest::setMainLayout (*processor, 2));
    processor->prepareToPlay (48000.0, 256);
    settle();

    std::atomic<bool> finished { false };
    std::thread exporter ([&]
    {
        auto* mode = processor->parameters.getParameter ("mode");
        auto* bands = processor->parameters.getParameter ("bands");
        for (int round = 0; round < 40; ++round)
        {
            mode->setValueNotifyingHost (round % 2 == 0 ? 1.0f : 0.0f);
            bands->setValueNotifyingHost ((float) (round % 4) / 3.0f);
            processor->prepareToPlay (48000.0, 256);
        }
        finished = true;
    });
    while (! finished.load())
        osvtest::pumpMessages (2);
    exporter.join();
    settle();

    EXPECT_EQ (processor->getLatencySamples(), processor->totalLatency());
    EXPECT_EQ (processor->getReportedLatency(), processor->totalLatency());
    processor.reset();
    settle (50);
}
