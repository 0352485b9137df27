/*
 * Runs whole signals through the processor and compares the result with output worked out
 * separately. For the switches, the expected output is built from a second splitter, fixed delays
 * and a table of wet and dry gains; for chunking and ramps, a second processor on the same input
 * serves as the reference. The remaining tests cover buffers that must stay untouched, silence
 * without a chain set, the spectrum feed and the accepted channel layouts. Comparisons with the
 * table start late enough to skip the fades after loading.
 */
#include "engine/ProcessorRig.h"

#include "dsp/Splitter.h"

#include <gtest/gtest.h>

#include <utility>

#include <cmath>

using enginetest::Rig;
using enginetest::Signal;

namespace
{
constexpr int kRate = 48000;
constexpr int kAligned = 256;  // the slowest band's latency in the switch rig

// The three bands of the default crossovers, split separately from the processor.
std::vector<Signal> splitReference (const Signal& input)
{
    osv::Splitter splitter;
    splitter.prepare (kRate, 256);
    // Four cuts are passed, but three bands are divided by the first two only.
    const double cuts[4] = { 200.0, 2500.0, 8000.0, 16000.0 };
    splitter.setCuts (cuts, 3);
    const int channels = (int) input.size(), length = (int) input[0].size();
    std::vector<Signal> bands (3, Signal ((size_t) channels, std::vector<float> ((size_t) length)));
    // These point into the vectors in bands, which must not be resized before the splitter has
    // written through them.
    float* pointers[3][2];
    for (int b = 0; b < 3; ++b)
        for (int c = 0; c < channels; ++c)
            pointers[b][c] = bands[(size_t) b][(size_t) c].data();
    float* const* outputs[3] = { pointers[0], pointers[1], pointers[2] };
    // For mono input, channels - 1 is 0, so both entries point to the one channel.
    const float* inputs[2] = { input[0].data(), input[(size_t) channels - 1].data() };
    splitter.process (inputs, channels, length, outputs);
    return bands;
}

// Puts zeros in front and cuts the same number of samples off the end, so the length stays the
// same and signals can be compared index by index.
Signal delayed (const Signal& s, int by)
{
    Signal out = s;
    for (auto& channel : out)
    {
        channel.insert (channel.begin(), (size_t) by, 0.0f);
        channel.resize (s[0].size());
    }
    return out;
}

// Largest absolute difference from sample `from` on, over all channels. The sizes come from a, so
// b must have at least as many channels and samples.
double worstDifference (const Signal& a, const Signal& b, int from)
{
    double worst = 0.0;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = (size_t) from; i < a[c].size(); ++i)
            worst = std::max (worst, (double) std::abs (a[c][i] - b[c][i]));
    return worst;
}
} // namespace

// Band 0 runs a 64-sample delay, band 1 a gain of 1.5, band 2 a gain of 0.5 and a 256-sample
// delay, so every case below depends on the bands being aligned to 256 samples.
TEST (BlockPath, SwitchesGiveTheOutputOfTheirTable)
{
    const Signal input = enginetest::noise (2, kRate);
    const auto bands = splitReference (input);
    // Must match the plug-in parameters set further down: 0.75 gives a gain of 1.5 and 0.25 gives
    // 0.5.
    const float chainGain[3] = { 1.0f, 1.5f, 0.5f };
    Signal wet[3], dry[3];
    for (int b = 0; b < 3; ++b)
    {
        // Every band arrives 256 samples late whatever its own chain takes, so band 0, with 64
        // samples of its own, needs 192 more. The chains only delay and scale, which makes wet the
        // same aligned band times its gain.
        dry[b] = delayed (bands[(size_t) b], kAligned);
        wet[b] = dry[b];
        for (auto& channel : wet[b])
            for (auto& v : channel)
                v *= chainGain[b];
    }

    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> settings;
        bool hostBypass;
        // A delta is wet minus dry, hence dry weights of -1. For band 2 that leaves 0.5 - 1 = -0.5
        // times the dry band.
        std::array<float, 3> wetGain, dryGain;  // expected: output = Σ wet × w + Σ dry × d
    };
    // As factors, -6 dB is about 0.501 and +3 dB about 1.413, so band 1 with both applied has a
    // weight of about 0.708.
    const float l1 = std::pow (10.0f, -6.0f / 20.0f), out = std::pow (10.0f, 3.0f / 20.0f);
    const std::vector<Case> cases {
        { "normal: levels and output", { { "level1", -6.0f }, { "out", 3.0f } }, false,
          { out, l1 * out, out }, { 0, 0, 0 } },
        { "band delta: only that band's difference, nothing else counts",
          { { "delta2", 1 }, { "solo0", 1 }, { "level2", -6.0f }, { "out", 3.0f }, { "delta", 1 } }, false,
          { 0, 0, 1 }, { 0, 0, -1 } },
        { "global delta: normal output minus the dry bands, unscaled by output",
          { { "delta", 1 }, { "out", 3.0f }, { "level1", -6.0f } }, false, { out, l1 * out, out }, { -1, -1, -1 } },
        { "global bypass: the aligned dry bands at unity", { { "bypass", 1 }, { "level1", -6.0f }, { "mute0", 1 } }, false,
          { 0, 0, 0 }, { 1, 1, 1 } },
        // "bypass" is the DAW's bypass control: a DAW user who bypasses with a DELTA on must hear the input.
        { "global bypass ignores global delta", { { "bypass", 1 }, { "delta", 1 } }, false, { 0, 0, 0 }, { 1, 1, 1 } },
        { "global bypass ignores a band delta", { { "bypass", 1 }, { "delta1", 1 }, { "delta", 1 } }, false,
          { 0, 0, 0 }, { 1, 1, 1 } },
        { "host bypass ignores every delta", { { "delta1", 1 }, { "delta", 1 }, { "level1", -6.0f } }, true,
          { 0, 0, 0 }, { 1, 1, 1 } },
        { "band bypass keeps level, solo and mute", { { "bypass1", 1 }, { "level1", -6.0f } }, false,
          { 1, 0, 1 }, { 0, l1, 0 } },
        { "solo leaves the others out", { { "solo1", 1 }, { "level1", -6.0f } }, false, { 0, l1, 0 }, { 0, 0, 0 } },
        { "mute leaves that band out", { { "mute0", 1 } }, false, { 0, 1, 1 }, { 0, 0, 0 } },
        { "mix 50 % blends with the aligned dry band", { { "mix2", 50.0f } }, false, { 1, 1, 0.5f }, { 0, 0, 0.5f } },
        { "mix 0 % is the aligned dry band", { { "mix2", 0.0f } }, false, { 1, 1, 0 }, { 0, 0, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new rig for each case, so that no switch or level carries over from the one before.
        Rig rig (2, 256, kRate);
        ASSERT_TRUE (rig.load (0, 0, "OsvLatency64"));
        ASSERT_TRUE (rig.load (1, 0, "OsvGain"));
        ASSERT_TRUE (rig.load (2, 0, "OsvGain"));
        // The second slot of band 2 runs after its gain, and its 256 samples make this the slowest
        // band, to which the others are aligned.
        ASSERT_TRUE (rig.load (2, 1, "OsvLatency256"));
        rig.processor->host.slots[1][0].instance->getParameters()[0]->setValue (0.75f);
        rig.processor->host.slots[2][0].instance->getParameters()[0]->setValue (0.25f);
        // Gives the message thread time to react to the loads before the switches are set and
        // audio runs.
        osvtest::pumpMessages (50);
        for (const auto& [id, value] : c.settings)
            rig.set (id, value);

        const Signal output = rig.run (input, 256, c.hostBypass);
        // The expected signals are delayed by this amount. With any other latency the comparison
        // below would be between shifted signals and say nothing about the gains.
        ASSERT_EQ (rig.processor->getLatencySamples(), kAligned);

        Signal expected ((size_t) 2, std::vector<float> ((size_t) kRate, 0.0f));
        for (int b = 0; b < 3; ++b)
            for (size_t ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < (size_t) kRate; ++i)
                    expected[ch][i] += wet[b][ch][i] * c.wetGain[(size_t) b] + dry[b][ch][i] * c.dryGain[(size_t) b];
        // After the loads have faded in (10 ms fade, 256 samples of hold) everything is steady.
        EXPECT_LT (worstDifference (output, expected, kRate / 4), 2e-5);
    }
}

TEST (BlockPath, LargeHostBlocksAreCutIntoPreparedChunks)
{
    // A 1000-sample host block at a prepared size of 256 runs as 256, 256, 256 and 232: feeding
    // a second processor exactly those blocks gives the same samples, gain ramps included.
    const int length = 20000;
    const Signal input = enginetest::noise (2, length, 3);
    Rig hosted (2, 256), chunked (2, 256);
    // The delay in band 1 makes the other bands wait, so the alignment delays also have to carry
    // over correctly from chunk to chunk.
    for (auto* rig : { &hosted, &chunked })
        ASSERT_TRUE (rig->load (1, 0, "OsvLatency64"));

    Signal viaHost = input, viaChunks = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += 1000)
    {
        // 10000 is the start of a host block, so both processors see the new gains at the same
        // sample. Each ramp should then cover the first 256 samples from there; a ramp stretched
        // over the whole 1000-sample block would differ.
        if (start == 10000)
            for (auto* rig : { &hosted, &chunked })
            {
                rig->set ("out", -6.0f);
                rig->set ("level1", 2.0f);
            }
        // The buffer refers to the vectors instead of copying them, so processing replaces the
        // input in viaHost with the output.
        float* hostPointers[2] = { viaHost[0].data() + start, viaHost[1].data() + start };
        juce::AudioBuffer<float> hostBlock (hostPointers, 2, 1000);
        hosted.processor->processBlock (hostBlock, midi);

        for (int offset = 0; offset < 1000; offset += 256)
        {
            float* pointers[2] = { viaChunks[0].data() + start + offset, viaChunks[1].data() + start + offset };
            // Offsets are 0, 256, 512 and 768, and the last chunk gets 1000 - 768 = 232 samples.
            juce::AudioBuffer<float> chunk (pointers, 2, std::min (256, 1000 - offset));
            chunked.processor->processBlock (chunk, midi);
        }
    }
    // Compared without tolerance, because both paths must perform the same arithmetic on the same
    // blocks.
    EXPECT_EQ (viaHost, viaChunks);
}

TEST (BlockPath, EveryGainChangeIsARampOverOneChunk)
{
    const Signal input = enginetest::noise (1, 4096, 11);
    Rig rig (1, 256);
    // The cut at 2048 is eight full blocks in, so the gain change below falls exactly on a block
    // boundary.
    Signal before { { input[0].begin(), input[0].begin() + 2048 } };
    Signal after { { input[0].begin() + 2048, input[0].end() } };
    rig.run (before, 256);  // settles the forced first publish

    // Plays the same 4096 samples without the change. Its filters pass through the same states, so
    // dividing by its output leaves only the gain.
    Rig plain (1, 256);
    const Signal unchanged = plain.run (input, 256);

    rig.set ("out", -6.0f);
    const Signal changed = rig.run (after, 256);
    const float target = std::pow (10.0f, -6.0f / 20.0f);
    for (int i = 0; i < 2048; ++i)
    {
        const float u = unchanged[0][(size_t) (2048 + i)];
        // Dividing by a sample close to zero would magnify rounding errors beyond the tolerance.
        if (std::abs (u) < 1e-3f)
            continue;
        const float gain = changed[0][(size_t) i] / u;
        // JUCE's ramps start at the old gain and step towards the new one over the chunk.
        const float expected = i < 256 ? 1.0f + (target - 1.0f) * (float) i / 256.0f : target;
        // At sample 0 the gain is still 1, at sample 128 it is halfway at about 0.75, and from
        // sample 256 on it stays at about 0.501.
        EXPECT_NEAR (gain, expected, 1e-3f) << "sample " << i;
    }
}

TEST (BlockPath, UnpreparedOrChannellessBuffersAreLeftAlone)
{
    osvtest::initialiseJuce();
    juce::MidiBuffer midi;
    OskaveraAudioProcessor unprepared;
    juce::AudioBuffer<float> buffer (2, 64);
    // JUCE does not zero a newly allocated buffer, so it is cleared before the marker sample is
    // set.
    buffer.clear();
    buffer.setSample (0, 10, 0.5f);
    unprepared.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 10), 0.5f);
    // The early return comes before the spectrum feed too, so nothing is queued.
    EXPECT_EQ (unprepared.feed.getNumReady(), 0);

    Rig rig (2, 64);
    juce::AudioBuffer<float> none (0, 64);
    rig.processor->processBlock (none, midi);  // nothing to touch, nothing to crash on
    EXPECT_EQ (rig.processor->feed.getNumReady(), 0);
}

TEST (BlockPath, WithoutAChainSetTheOutputIsSilenceAndStillFeedsTheSpectrum)
{
    Rig rig (2, 64);
    // Take back the set that preparing started, as if nothing had been handed over yet.
    delete std::exchange (rig.processor->host.current, nullptr);
    juce::AudioBuffer<float> buffer (2, 64);
    // The channels differ and mix to 0.125, so neither the input nor its mono mix could be
    // mistaken for silence.
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, 0.5f), buffer.setSample (1, i, -0.25f);
    juce::MidiBuffer midi;
    rig.processor->processBlock (buffer, midi);
    // The input has to be overwritten; leaving the buffer alone would let the dry signal through.
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
    // The feed counts mono samples, so a stereo block of 64 adds 64 and not 128.
    EXPECT_EQ (rig.processor->feed.getNumReady(), 64);
}

TEST (BlockPath, SpectrumFeedFillsUpThenDropsWithoutBlocking)
{
    Rig rig (2, 512);
    // 10240 samples, more than the feed can take, and nothing reads from it while they are
    // processed.
    const Signal input = enginetest::noise (2, 512 * 20, 5);
    const Signal output = rig.run (input, 512);
    auto& feed = rig.processor->feed;
    // JUCE's fifo keeps one slot free to tell full from empty, so it is full at one less than its
    // size.
    EXPECT_EQ (feed.getNumReady(), OskaveraAudioProcessor::kFeedSize - 1);

    int start1, size1, start2, size2;
    // The readable samples may wrap around the end of the storage and then come as two ranges, so
    // only their sum is fixed.
    feed.prepareToRead (feed.getNumReady(), start1, size1, start2, size2);
    ASSERT_EQ (size1 + size2, OskaveraAudioProcessor::kFeedSize - 1);
    // The feed holds the mono mix of the first samples, not the last ones.
    for (int i = 0; i < size1; i += 97)
        EXPECT_FLOAT_EQ (rig.processor->feedData[(size_t) (start1 + i)], (output[0][(size_t) i] + output[1][(size_t) i]) * 0.5f);
    // Hands the slots back to the writer; preparing a read alone does not free them.
    feed.finishedRead (size1 + size2);
}

TEST (BlockPath, MonoAndStereoAreAcceptedOtherLayoutsRefused)
{
    osvtest::initialiseJuce();
    OskaveraAudioProcessor p;
    using Set = juce::AudioChannelSet;
    // Input and output must have the same layout, and it must be mono or stereo. An output without
    // any input is refused as well.
    const std::tuple<Set, Set, bool> cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::disabled(), Set::stereo(), false },
    };
    for (const auto& [in, out, accepted] : cases)
    {
        // Each layout gets one input and one output bus, because JUCE refuses a different number
        // of buses before it asks the processor about channels.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), accepted) << in.getDescription() << " -> " << out.getDescription();
    }
}
