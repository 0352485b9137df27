// The audio-thread side of the Host: delay lines, switching chain sets with fades and holds, the
// MIX blend at the aligned point, plug-in calls, and a hand-over under real concurrency.

#include "HostRig.h"

#include <gtest/gtest.h>
#include <atomic>
#include <random>
#include <thread>

using osvtest::FakePlugin;
using osvtest::HostRig;
using osvtest::fake;

// Runs a delay over chunks shorter than, equal to and longer than its length, so its state has to
// carry over between chunks and wrap inside one. Length 0 must pass the input through.
TEST (HostAudio, DelayLinesOutputTheirInputLengthSamplesLateStartingWithZeros)
{
    struct Case { int length; std::vector<int> chunks; int channels; };
    const Case cases[] = {
        { 0, { 5 }, 2 },
        { 1, { 1, 1, 3 }, 2 },
        { 1, { 8 }, 2 },
        { 3, { 7 }, 2 },
        { 5, { 3, 3, 3, 4 }, 2 },
        { 4, { 2, 5, 1 }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("length " + juce::String (c.length) + ", channels " + juce::String (c.channels));
        osv::Host::Delay delay;
        delay.allocate (c.length);
        ASSERT_EQ (delay.buffers[0].size(), (size_t) juce::jmax (c.length, 1));
        ASSERT_EQ (delay.buffers[1].size(), (size_t) juce::jmax (c.length, 1));

        int t = 0;
        for (int n : c.chunks)
        {
            std::vector<float> left ((size_t) n), right ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                // Values start at 1 so that the first real sample differs from the initial zeros;
                // the negated right channel would reveal swapped channels.
                left[(size_t) i] = (float) (t + i + 1);
                right[(size_t) i] = -(float) (t + i + 1);
            }
            float* data[] = { left.data(), right.data() };
            delay.process (data, c.channels, n);

            for (int i = 0; i < n; ++i)
            {
                // With length 5 and chunks of 3, sample 5 falls in the second chunk and must equal
                // input sample 0, which is 1; samples 0 to 4 are zero.
                const int source = t + i - c.length;
                const float expected = source >= 0 ? (float) (source + 1) : 0.0f;
                EXPECT_EQ (left[(size_t) i], expected) << "sample " << t + i;
                EXPECT_EQ (right[(size_t) i], c.channels == 2 ? -expected : -(float) (t + i + 1));
            }
            t += n;
        }
    }
}

namespace
{
// End-of-chunk gain of a band that a switch changes, for 16-sample chunks at 48 kHz: 30 chunks of
// fade-out, `holdChunks` of silence after the switch, 30 chunks of fade-in.
float changedBandGain (int chunk, int holdChunks)
{
    // chunk counts from 1. With a hold of 32, chunk 15 ends at 0.5, chunk 30 at 0, chunks 31 to 62
    // stay silent, chunk 63 ends at 1/30 and chunk 92 at 1.
    constexpr int kFadeChunks = 30;  // 480 samples = 10 ms
    if (chunk <= kFadeChunks)
        return 1.0f - (float) chunk / kFadeChunks;
    if (chunk <= kFadeChunks + holdChunks)
        return 0.0f;
    return juce::jmin (1.0f, (float) (chunk - kFadeChunks - holdChunks) / kFadeChunks);
}
} // namespace

// Feeds a constant 1 so that an output sample is the band's gain itself, then follows the whole
// cycle chunk by chunk. The plug-in goes into band 1; a latency of 512 also changes the delay the
// other bands need, so they run through the same cycle.
TEST (HostAudio, ChangedBandsFadeOutSwitchHoldTheNewLatencyAndFadeIn)
{
    struct Case { int latency; bool othersChange; int holdChunks; };
    // The hold is the new latency in chunks, 512 / 16 = 32: new delays start with zeros, and the
    // silence covers them until signal arrives.
    const Case cases[] = {
        { 0, false, 0 },     // only band 1 changes; nothing to wait out
        { 512, true, 32 },   // the alignment of every band moves: all three switch together
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("latency " + juce::String (c.latency));
        HostRig rig;
        rig.host.prepare (48000.0, 16, 2, false);
        ASSERT_TRUE (rig.settle (16));
        const auto before = rig.host.current;

        ASSERT_NE (rig.load (1, 0, fake ("P", c.latency)), nullptr);

        ASSERT_TRUE (rig.chunk (16));
        // The ramp steps before it is applied: the first sample is already down by 1/480, the last
        // of the chunk by 16/480.
        EXPECT_NEAR (rig.band (1, 0), 1.0f - 1.0f / 480.0f, 1e-6f);
        EXPECT_NEAR (rig.band (1, 15), 1.0f - 16.0f / 480.0f, 1e-6f);

        // Chunk 1 was checked above. The fade-in ends at chunk 60 or 92; two more chunks show that
        // the gain stays at 1.
        for (int chunk = 2; chunk <= 30 + c.holdChunks + 32; ++chunk)
        {
            ASSERT_TRUE (rig.chunk (16));
            for (int b = 0; b < 3; ++b)
            {
                const bool changes = b == 1 || c.othersChange;
                const float expected = changes ? changedBandGain (chunk, c.holdChunks) : 1.0f;
                ASSERT_NEAR (rig.band (b, 15), expected, 1e-5f) << "chunk " << chunk << " band " << b;
                ASSERT_NEAR (rig.dry (b, 15), expected, 1e-5f) << "chunk " << chunk << " band " << b;
            }
            if (chunk == 30)
            {
                EXPECT_EQ (rig.host.current, before);  // parked until the band is silent
            }
            if (chunk == 31)
            {
                // Chunk 30 ended at gain 0; the switch comes with the next pickUp, before chunk 31
                // runs its bands.
                EXPECT_NE (rig.host.current, before);
            }
        }
        EXPECT_EQ (rig.host.latency.load(), c.latency);
    }
}

TEST (HostAudio, BandsAddedOrDroppedByTheBandCountFadeInOrOut)
{
    HostRig rig;
    rig.host.bandCount = 2;
    rig.host.prepare (48000.0, 16, 2, false);
    ASSERT_TRUE (rig.settle (16));

    // A band that becomes active has no chain before: the switch is ready at once and it fades in.
    rig.host.bandCount = 3;
    rig.host.publish (false);
    ASSERT_TRUE (rig.chunk (16));
    EXPECT_EQ (rig.host.current->bandCount, 3);
    EXPECT_NEAR (rig.band (2, 15), 16.0f / 480.0f, 1e-6f);
    EXPECT_EQ (rig.band (0, 15), 1.0f);
    // Band 2 must be back at 1, or its fade-out would not take 30 chunks.
    ASSERT_TRUE (rig.settle (16));

    // A band that goes away fades out first; the set with fewer bands waits for it.
    rig.host.bandCount = 2;
    rig.host.publish (false);
    for (int chunk = 1; chunk <= 30; ++chunk)
    {
        ASSERT_TRUE (rig.chunk (16));
        // The old set plays on while band 2 fades, because the new one has no chain for it; band 1
        // stays at full gain.
        ASSERT_EQ (rig.host.current->bandCount, 3);
        ASSERT_NEAR (rig.band (2, 15), changedBandGain (chunk, 0), 1e-5f);
        ASSERT_EQ (rig.band (1, 15), 1.0f);
    }
    ASSERT_TRUE (rig.chunk (16));
    EXPECT_EQ (rig.host.current->bandCount, 2);
}

// While one set is parked in incoming, a later one stays in pending and must not influence the
// fades. B is loaded into band 2 while band 1 still fades out for A.
TEST (HostAudio, ANewerSetWaitsUntilTheParkedOneHasBeenSwitchedTo)
{
    HostRig rig;
    rig.host.prepare (48000.0, 16, 2, false);
    ASSERT_TRUE (rig.settle (16));

    ASSERT_NE (rig.load (1, 0, fake ("A")), nullptr);
    auto* first = rig.host.pending.load();
    ASSERT_TRUE (rig.chunk (16));
    ASSERT_EQ (rig.host.incoming, first);

    ASSERT_NE (rig.load (2, 0, fake ("B")), nullptr);
    auto* second = rig.host.pending.load();

    // Starts at 1 for the chunk that parked the set: 30 chunks of fade-out plus the one that
    // switches give 31. The limit of 100 ends the loop if no switch comes.
    int chunks = 1;
    while (rig.host.current != first)
    {
        ASSERT_TRUE (rig.chunk (16));
        ASSERT_EQ (rig.band (2, 15), 1.0f) << "band 2 must not fade for a set not yet looked at";
        ASSERT_LT (++chunks, 100);
    }
    EXPECT_EQ (chunks, 31);
    EXPECT_EQ (rig.host.pending.load(), second);

    // The newer set is taken in the next chunk and brings its own fade cycle for band 2.
    ASSERT_TRUE (rig.chunk (16));
    EXPECT_EQ (rig.host.incoming, second);
    EXPECT_NEAR (rig.band (2, 15), 1.0f - 16.0f / 480.0f, 1e-6f);
}

// The plug-in has gain 2 and a latency of 64. Mix 0.5 gives 0.5 * 2 + 0.5 * 1 = 1.5, provided wet
// and dry are in step when they are blended. The dry output keeps gain 1 in each case.
TEST (HostAudio, MixBlendsTheChainWithTheDryBandBeforeBothAreAligned)
{
    struct Case { bool on; float mix; float wetGain; };
    const Case cases[] = {
        { true, 1.0f, 2.0f },
        { true, 0.5f, 1.5f },
        { true, 0.0f, 1.0f },     // band BYPASS: the aligned dry band
        { false, 1.0f, 1.0f },    // switched off: its latency as a plain delay
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("on " + juce::String ((int) c.on) + ", mix " + juce::String (c.mix));
        HostRig rig;
        rig.host.bandCount = 2;
        rig.host.prepare (48000.0, 64, 2, false);
        auto options = fake ("Doubler", 64);
        options.gain = 2.0f;
        auto* plugin = rig.load (0, 0, options, c.on);
        ASSERT_NE (plugin, nullptr);
        const long primed = plugin->blocks.load();  // the load's own silent block
        rig.mix[0] = c.mix;

        // Each sample holds its own index, so a delay that is off by one shows as a difference of
        // 1 and a wrong gain as a factor.
        const auto ramp = [] (int, int channel, long long t) { return (channel == 0 ? 1.0f : -1.0f) * (float) t; };
        // 40 chunks are 2560 samples, well beyond the 480 of fade-out, 64 of hold and 480 of
        // fade-in around the load.
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE (rig.chunk (64, ramp));

        // chunk has already advanced samplesPlayed, so the last chunk began at 2560 - 64 = 2496.
        // Its first output carries index 2432, which becomes 3648 at mix 0.5.
        const long long start = rig.samplesPlayed - 64;
        for (int i = 0; i < 64; ++i)
        {
            const float aligned = (float) (start + i - 64);
            for (int ch = 0; ch < 2; ++ch)
            {
                const float sign = ch == 0 ? 1.0f : -1.0f;
                ASSERT_NEAR (rig.band (0, i, ch), sign * c.wetGain * aligned, 1e-3f) << i;
                ASSERT_NEAR (rig.dry (0, i, ch), sign * aligned, 1e-3f) << i;
                // Band 1 has no plug-in but is delayed by the same 64 samples to stay aligned with
                // band 0.
                ASSERT_NEAR (rig.band (1, i, ch), sign * aligned, 1e-3f) << i;
                ASSERT_NEAR (rig.dry (1, i, ch), sign * aligned, 1e-3f) << i;
            }
        }
        EXPECT_EQ (rig.host.mixSmooth[0], c.mix);
        EXPECT_EQ (plugin->blocks.load() > primed, c.on);
    }
}

TEST (HostAudio, AMixChangeIsARampOverOneChunk)
{
    HostRig rig;
    rig.host.bandCount = 2;
    rig.host.prepare (48000.0, 64, 2, false);
    auto options = fake ("Doubler");
    options.gain = 2.0f;
    ASSERT_NE (rig.load (0, 0, options), nullptr);
    // Settling leaves the smoothed mix and the band gains at 1, so the mix ramp is alone in the
    // output.
    ASSERT_TRUE (rig.settle (64));

    rig.mix[0] = 0.0f;
    ASSERT_TRUE (rig.chunk (64));
    // g runs from 1 towards 0: sample i is (1 + g) with g = 1 - (i + 1) / 64.
    EXPECT_NEAR (rig.band (0, 0), 1.0f + 63.0f / 64.0f, 1e-6f);
    EXPECT_NEAR (rig.band (0, 31), 1.5f, 1e-6f);
    EXPECT_NEAR (rig.band (0, 63), 1.0f, 1e-6f);
    ASSERT_TRUE (rig.chunk (64));
    // The ramp ended with the previous chunk; the first sample here is already plain dry signal.
    EXPECT_EQ (rig.band (0, 0), 1.0f);
}

TEST (HostAudio, PluginsGetTheHostChannelCount)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        HostRig rig;
        rig.host.prepare (48000.0, 64, channels, false);
        auto* plugin = rig.load (0, 0, fake ("Any", 3));
        ASSERT_NE (plugin, nullptr);

        const auto ramp = [] (int, int channel, long long t) { return channel == 0 ? (float) t : 1000.0f; };
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE (rig.chunk (64, ramp, channels));

        EXPECT_EQ (plugin->lastChannels.load(), channels);
        const long long start = rig.samplesPlayed - 64;
        // After 20 chunks the last one starts at 1280 - 64 = 1216, so sample 10 must be 1216 + 10
        // - 3 = 1223. The fades and the hold take 963 samples and are over by then.
        EXPECT_NEAR (rig.band (0, 10), (float) (start + 10 - 3), 1e-3f);
        // A mono run leaves the second channel alone; stereo runs it through the plug-in's delay.
        EXPECT_EQ (rig.band (0, 10, 1), 1000.0f);
    }
}

TEST (HostAudio, PluginsSeeTheProcessorsPlayHeadAndNoMidi)
{
    struct PlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return PositionInfo(); }
    };
    PlayHead first, second;

    HostRig rig;
    rig.host.prepare (48000.0, 64, 2, false);
    auto options = fake ("Arp");
    // Both plug-ins add a note in each block, so a buffer passed on uncleared would show in the
    // count of the second one.
    options.emitsMidi = true;
    auto* a = rig.load (0, 0, options);
    auto* b = rig.load (0, 1, options);
    ASSERT_TRUE (a && b);
    ASSERT_TRUE (rig.settle (64));  // the loads replace the prepared empty band after a fade

    rig.playHead = &first;
    ASSERT_TRUE (rig.chunk (64));
    ASSERT_TRUE (rig.chunk (64));
    EXPECT_EQ (a->getPlayHead(), &first);
    EXPECT_EQ (b->getPlayHead(), &first);
    EXPECT_EQ (a->midiEventsSeen.load(), 0);
    EXPECT_EQ (b->midiEventsSeen.load(), 0);  // what the first produced was dropped
    EXPECT_EQ (rig.host.midi.getNumEvents(), 0);

    rig.playHead = &second;
    ASSERT_TRUE (rig.chunk (64));
    EXPECT_EQ (a->getPlayHead(), &second);
}

TEST (HostAudio, NothingRunsBeforeTheFirstPublish)
{
    HostRig rig;
    // chunk fills the bands with 1 before it finds no set, so the zeros in band 0 below must come
    // from runBand.
    EXPECT_FALSE (rig.chunk (64));
    EXPECT_EQ (rig.host.current, nullptr);

    // Asked anyway, a band without a chain comes out silent.
    rig.host.runBand (0, rig.bandPtr[0], rig.dryPtr[0], 2, 64, 1.0f, nullptr);
    EXPECT_EQ (rig.band (0, 5), 0.0f);
    EXPECT_EQ (rig.dry (0, 5, 1), 0.0f);
}

TEST (HostAudio, EditsWhileAudioRunsNeverFreeOnTheAudioThreadAndLeakNothing)
{
    // The counters are shared by the tests of this process, so they are compared with their values
    // at the start.
    const int aliveBefore = FakePlugin::alive.load();
    const int freedOnAudioBefore = FakePlugin::destroyedOnAudioThread.load();
    {
        HostRig rig;
        rig.host.prepare (48000.0, 32, 2, false);

        std::atomic<bool> stop { false };
        std::atomic<long> chunksRun { 0 };
        std::thread audio ([&] {
            FakePlugin::onAudioThread = true;
            while (! stop.load())
            {
                rig.chunk (32);
                ++chunksRun;
            }
            FakePlugin::onAudioThread = false;
        });

        std::mt19937 random (7);
        for (int step = 0; step < 400; ++step)
        {
            const int band = (int) (random() % 5);
            const int slot = (int) (random() % 8);
            switch (random() % 6)
            {
                case 0: case 1: rig.load (band, slot, fake ("P", (int) (random() % 3) * 16)); break;
                case 2: rig.host.toggle (band, slot); break;
                case 3: rig.host.move (band, slot, (int) (random() % 8)); break;
                case 4: rig.host.remove (band, slot); break;
                default:
                    rig.host.bandCount = 2 + (int) (random() % 4);
                    rig.host.publish (false);
                    break;
            }
            // Called by hand on this thread, where the retired sets are then destroyed; the steps
            // between two calls let several of them pile up.
            if (step % 8 == 0)
                rig.host.timerCallback();
            // Let the audio thread see some of the sets before the next edit.
            const long seen = chunksRun.load();
            // Two more counts are needed: a chunk already under way may have picked up before the
            // edit, but the one after it starts later.
            while (chunksRun.load() < seen + 2)
                std::this_thread::yield();
        }

        // The thread uses the rig until it is joined, so this comes before the last drain and
        // before the rig is destroyed.
        stop = true;
        audio.join();
        rig.host.timerCallback();
    }
    EXPECT_EQ (FakePlugin::alive.load(), aliveBefore);
    EXPECT_EQ (FakePlugin::destroyedOnAudioThread.load(), freedOnAudioBefore);
}

// A host that prepares while OSKAVERA's message thread is parked gets the audio side at once and the
// plug-ins prepared later, on the message thread. Meanwhile no plug-in runs, neither from the set
// that was playing nor from one published in between (a plug-in loaded then is prepared for the old
// block size), and the bands are silent; the set of the finished preparation starts at once, exact.
TEST (HostAudio, APreparationFinishedLaterRunsNoPluginUntilThenAndStartsAtOnce)
{
    HostRig rig;
    rig.host.prepare (48000.0, 256, 2, false);
    auto* a = rig.load (0, 0, fake ("A", 10));
    ASSERT_NE (a, nullptr);
    ASSERT_TRUE (rig.settle (256));

    rig.host.prepareAudio (44100.0, 1024);
    auto* b = rig.load (1, 0, fake ("B"));
    ASSERT_NE (b, nullptr);
    const int blocksA = a->blocks.load(), blocksB = b->blocks.load();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (rig.chunk (1024));
    EXPECT_EQ (a->blocks.load(), blocksA);
    EXPECT_EQ (b->blocks.load(), blocksB);
    for (int band : { 0, 1, 2 })
        for (int i = 0; i < 1024; i += 97)
        {
            EXPECT_EQ (rig.band (band, i), 0.0f) << band;
            EXPECT_EQ (rig.dry (band, i), 0.0f) << band;
        }

    rig.host.prepareInstances (44100.0, 1024, 2, false);
    for (auto* p : { a, b })
        EXPECT_EQ (p->preparedBlock, 1024);
    const auto ramp = [] (int, int, long long i) { return (float) (i % 1000) * 0.001f; };
    const long long start = rig.samplesPlayed;
    ASSERT_TRUE (rig.chunk (1024, ramp));
    EXPECT_GT (a->blocks.load(), blocksA);
    // Band 0 through A's 10 samples, band 1 through B and lined up with it, from the first sample.
    for (int i = 0; i < 1024; ++i)
        for (int band : { 0, 1 })
            EXPECT_EQ (rig.band (band, i), i < 10 ? 0.0f : ramp (band, 0, start + i - 10)) << band << " " << i;
}
