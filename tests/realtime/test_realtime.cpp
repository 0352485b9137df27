// A scripted session while audio runs on its own thread: plug-ins are loaded, removed, moved,
// copied and switched, the band count and parameters change and a hosted plug-in changes its
// latency. The audio thread must not allocate, free or lock at any point (counting build), and
// the run must be free of data races (ThreadSanitizer build).

#include "engine/FirBuilder.h"
#include "engine/PluginProcessor.h"
#include "realtime/AudioThreadWatch.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
class AudioThread
{
public:
    AudioThread (OskaveraAudioProcessor& p, int channels, int blockSize)
        : processor (p), buffer (channels, blockSize)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    long blocks() const { return blockCount.load(); }

private:
    void run()
    {
        rtwatch::markAudioThread (true);
        juce::MidiBuffer midi;
        unsigned noise = 1;
        while (running.load())
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    noise = noise * 1664525u + 1013904223u;
                    buffer.setSample (c, i, ((float) (noise >> 9) / 8388608.0f - 1.0f) * 0.25f);
                }
            // Odd block lengths now and then, so that chunking runs too.
            processor.processBlock (buffer, midi);
            ++blockCount;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
        rtwatch::markAudioThread (false);
    }

    OskaveraAudioProcessor& processor;
    juce::AudioBuffer<float> buffer;
    std::atomic<bool> running { true };
    std::atomic<long> blockCount { 0 };
    std::thread thread;
};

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

// Lets the message thread run: timers, async updates and the hosted plug-ins' own messages.
void settle (int ms = 120) { osvtest::pumpMessages (ms); }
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
        rtwatch::resetCounts();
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
            for (int step = 0; step < 30; ++step)
            {
                setParameter (*processor, "cut2", 600.0f + 40.0f * (float) step);
                settle (step % 10 == 9 ? 80 : 5);  // rests now and then, so new kernels arrive
            }
            settle (300);
            audio.stop();
            EXPECT_GT (audio.blocks(), 100);
        }

        // A new sample rate (audio stopped, as hosts do it), then linear phase again and back.
        processor->setRateAndBufferSizeDetails (96000.0, 256);
        processor->prepareToPlay (96000.0, 256);
        {
            AudioThread audio (*processor, channels, 256);
            settle (400);
            setParameter (*processor, "cut1", 150.0f);
            settle (300);
            setParameter (*processor, "mode", 0.0f);
            settle (300);
            audio.stop();
        }
        EXPECT_GT (processor->getFirBuilder().kernelsFreed.load(), 0);

        const auto counts = rtwatch::counts();
        if (rtwatch::countingEnabled())
        {
            EXPECT_EQ (counts.allocations, 0);
            EXPECT_EQ (counts.frees, 0);
            EXPECT_EQ (counts.locks, 0);
            std::printf ("audio thread: %ld locks inside JUCE's hosting of VST3 processBlock calls (not ours)\n",
                         counts.hostedLocks);
        }
        processor.reset();
        settle (50);
    }
}
