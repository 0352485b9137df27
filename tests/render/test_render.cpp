// Runs the oskavera-render executable as a child process, the way a user does, against the fixture plug-ins and
// the built OSKAVERA bundle, and checks its exit codes, its messages and the WAV files it writes.

#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// Only a guard against a renderer that hangs; the tests never judge how long anything takes.
static constexpr int kChildTimeoutMs = 120000;
static constexpr double kRate = 48000.0;

struct RendererRun
{
    int exitCode = -1;
    juce::String output;   // stdout and stderr together
};

RendererRun runRenderer (const juce::StringArray& args)
{
    juce::StringArray command { OSV_RENDER_EXE };
    command.addArray (args);

    juce::ChildProcess child;
    if (! child.start (command))
        return { -1, "could not start " OSV_RENDER_EXE };

    RendererRun run;
    run.output = child.readAllProcessOutput();
    if (! child.waitForProcessToFinish (kChildTimeoutMs))
    {
        child.kill();
        return { -1, run.output + "\n(renderer did not finish)" };
    }

    run.exitCode = (int) child.getExitCode();
    return run;
}

int reportedLatency (const RendererRun& run)
{
    return run.output.fromFirstOccurrenceOf ("latency:", false, false).trim().getIntValue();
}

struct Wav
{
    juce::AudioBuffer<float> samples;
    double rate = 0.0;
    int bits = 0;
    bool isFloat = false;
};

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate = kRate, int bits = 32)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) samples.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

Wav readWav (const juce::File& file)
{
    Wav result;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return result;

    result.rate = reader->sampleRate;
    result.bits = (int) reader->bitsPerSample;
    result.isFloat = reader->usesFloatingPointData;
    result.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return result;
}

// Channel 0 holds +0.5 at `position`, channel 1 (if any) -0.25 two hundred samples later, so that a channel swap or
// an offset shows.
juce::AudioBuffer<float> impulses (int channels, int length, int position)
{
    static constexpr int kSecondOffset = 200;
    juce::AudioBuffer<float> b (channels, length);
    b.clear();
    b.setSample (0, position, 0.5f);
    if (channels > 1)
        b.setSample (1, position + kSecondOffset, -0.25f);
    return b;
}

juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int shift = 0)
{
    float worst = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            auto expected = i - shift >= 0 ? b.getSample (ch, i - shift) : 0.0f;
            worst = juce::jmax (worst, std::abs (a.getSample (ch, i) - expected));
        }
    return worst;
}

// Magnitude response in dB of one channel, bins 1 ... N/2 - 1, for a signal holding one impulse of height `peak`.
std::vector<float> magnitudeDb (const juce::AudioBuffer<float>& samples, int channel, float peak)
{
    static constexpr int kOrder = 15;
    const int size = 1 << kOrder;
    juce::dsp::FFT fft (kOrder);
    std::vector<float> data ((size_t) size * 2, 0.0f);
    for (int i = 0; i < juce::jmin (size, samples.getNumSamples()); ++i)
        data[(size_t) i] = samples.getSample (channel, i) / peak;
    fft.performFrequencyOnlyForwardTransform (data.data());

    std::vector<float> db;
    for (int k = 1; k < size / 2; ++k)
        db.push_back (juce::Decibels::gainToDecibels (data[(size_t) k], -200.0f));
    return db;
}

class RenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        osvtest::initialiseJuce();
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("osv-render-test", "", false);
        ASSERT_TRUE (dir.createDirectory().wasOk());
    }

    void TearDown() override { dir.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
    static juce::String plugin (const juce::String& name) { return osvtest::fixture (name).getFullPathName(); }

    juce::File dir;
};

// ---------------------------------------------------------------------------------------------------------------
// Rendering through fixture plug-ins

TEST_F (RenderTest, ReportedLatencyIsPrintedAndCompensationLinesTheOutputUpWithTheInput)
{
    static constexpr int kLength = 4096;
    static constexpr int kImpulseAt = 100;
    static constexpr int kFixtureLatency = 512;
    auto input = impulses (2, kLength, kImpulseAt);
    writeWav (file ("in.wav"), input);

    struct Case { int block; bool compensate; };
    for (auto c : { Case { 512, false }, Case { 512, true }, Case { 1000, true }, Case { 64, true }, Case { 1, true } })
    {
        SCOPED_TRACE ("block " + std::to_string (c.block) + (c.compensate ? ", compensated" : ""));
        juce::StringArray args { "--plugin", plugin ("OsvLatency512"), "--in", file ("in.wav").getFullPathName(),
                                 "--out", file ("out.wav").getFullPathName(), "--block", juce::String (c.block) };
        if (c.compensate)
            args.add ("--compensate");

        auto run = runRenderer (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (reportedLatency (run), kFixtureLatency) << run.output;

        auto out = readWav (file ("out.wav"));
        ASSERT_EQ (out.samples.getNumChannels(), 2);
        ASSERT_EQ (out.samples.getNumSamples(), kLength);
        EXPECT_EQ (maxDifference (out.samples, input, c.compensate ? 0 : kFixtureLatency), 0.0f);
    }
}

TEST_F (RenderTest, LatencyThatFollowsAParameterIsLearnedBeforeRendering)
{
    // OsvLatencyChanging tells the host through restartComponent, which arrives asynchronously.
    static constexpr int kLength = 4096;
    auto input = impulses (2, kLength, 50);
    writeWav (file ("in.wav"), input);

    auto run = runRenderer ({ "--plugin", plugin ("OsvLatencyChanging"), "--set", "Latency=300", "--compensate",
                              "--in", file ("in.wav").getFullPathName(), "--out", file ("out.wav").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (reportedLatency (run), 300) << run.output;
    EXPECT_EQ (maxDifference (readWav (file ("out.wav")).samples, input), 0.0f);
}

TEST_F (RenderTest, ParameterIsFoundByNameOrVst3IdAndSetInItsOwnUnits)
{
    // OsvGain's "Gain" (VST3 id 1) is the plain gain factor 0 ... 2.
    auto input = impulses (2, 1024, 10);
    writeWav (file ("in.wav"), input);

    struct Case { const char* assignment; float gain; const char* shown; };
    for (auto c : { Case { "Gain=0.25", 0.25f, "Gain = 0.250" }, Case { "gain=2", 2.0f, "gain = 2.000" },
                    Case { "1=1.5", 1.5f, "1 = 1.500" } })
    {
        SCOPED_TRACE (c.assignment);
        auto run = runRenderer ({ "--plugin", plugin ("OsvGain"), "--set", c.assignment, "--in",
                                  file ("in.wav").getFullPathName(), "--out", file ("out.wav").getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains (c.shown)) << run.output;

        auto out = readWav (file ("out.wav"));
        EXPECT_NEAR (out.samples.getSample (0, 10), 0.5f * c.gain, 1.0e-6f);
        EXPECT_NEAR (out.samples.getSample (1, 210), -0.25f * c.gain, 1.0e-6f);
    }
}

TEST_F (RenderTest, OutputKeepsTheInputsChannelsRateAndSampleFormatUnlessBitsAreGiven)
{
    struct Case { int channels; double rate; int bits; const char* bitsOption; int expectedBits; };
    for (auto c : { Case { 1, 44100.0, 16, nullptr, 16 }, Case { 2, 96000.0, 24, nullptr, 24 },
                    Case { 1, 48000.0, 32, nullptr, 32 }, Case { 2, 44100.0, 16, "32", 32 },
                    Case { 2, 48000.0, 32, "24", 24 } })
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, " + juce::String (c.rate) + " Hz, "
                      + juce::String (c.bits) + " bits");
        writeWav (file ("in.wav"), impulses (c.channels, 2000, 10), c.rate, c.bits);

        juce::StringArray args { "--plugin", plugin ("OsvGain"), "--in", file ("in.wav").getFullPathName(),
                                 "--out", file ("out.wav").getFullPathName() };
        if (c.bitsOption != nullptr)
            args.addArray ({ "--bits", c.bitsOption });

        auto run = runRenderer (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        auto out = readWav (file ("out.wav"));
        EXPECT_EQ (out.samples.getNumChannels(), c.channels);
        EXPECT_EQ (out.samples.getNumSamples(), 2000);
        EXPECT_EQ (out.rate, c.rate);
        EXPECT_EQ (out.bits, c.expectedBits);
        EXPECT_EQ (out.isFloat, c.expectedBits == 32);
        EXPECT_NEAR (out.samples.getSample (0, 10), 0.5f, 1.0e-4f);
    }
}

TEST_F (RenderTest, WithoutInputTheDefaultSignalIsRenderedIntoTheWorkingFolder)
{
    auto previous = juce::File::getCurrentWorkingDirectory();
    dir.setAsCurrentWorkingDirectory();
    auto first = runRenderer ({ "--plugin", plugin ("OsvGain") });
    auto firstBytes = fileBytes (file ("oskavera-render.wav"));
    auto second = runRenderer ({ "--plugin", plugin ("OsvGain") });
    previous.setAsCurrentWorkingDirectory();

    ASSERT_EQ (first.exitCode, 0) << first.output;
    ASSERT_EQ (second.exitCode, 0) << second.output;
    auto out = readWav (file ("oskavera-render.wav"));
    EXPECT_EQ (out.rate, 48000.0);
    EXPECT_EQ (out.samples.getNumChannels(), 2);
    EXPECT_TRUE (out.isFloat);
    EXPECT_GT (out.samples.getNumSamples(), 2 * 48000);
    EXPECT_LT (out.samples.getNumSamples(), 10 * 48000);

    // Headroom, a signal on both channels, uncorrelated noise, and the same signal on every run.
    auto peak = out.samples.getMagnitude (0, out.samples.getNumSamples());
    EXPECT_GT (peak, 0.1f);
    EXPECT_LE (peak, 0.5f);
    EXPECT_GT (maxDifference (out.samples, [&] { juce::AudioBuffer<float> swapped (out.samples);
                                                 swapped.copyFrom (0, 0, out.samples, 1, 0, out.samples.getNumSamples());
                                                 swapped.copyFrom (1, 0, out.samples, 0, 0, out.samples.getNumSamples());
                                                 return swapped; }()), 0.01f);
    EXPECT_TRUE (firstBytes == fileBytes (file ("oskavera-render.wav")));
}

TEST_F (RenderTest, BadInputGivesItsMessageAndNonZeroExitAndLeavesTheOutputAlone)
{
    writeWav (file ("in.wav"), impulses (2, 1000, 10));
    writeWav (file ("mono.wav"), impulses (1, 1000, 10));
    file ("notaudio.wav").replaceWithText ("these are not samples");
    const juce::String previousOutput = "an earlier render";
    file ("out.wav").replaceWithText (previousOutput);

    auto in = file ("in.wav").getFullPathName();
    auto mono = file ("mono.wav").getFullPathName();
    auto gain = plugin ("OsvGain");

    struct Case { const char* what; juce::StringArray args; const char* message; };
    const std::vector<Case> cases {
        { "missing input", { "--plugin", gain, "--in", file ("absent.wav").getFullPathName() }, "input file not found" },
        { "unreadable input", { "--plugin", gain, "--in", file ("notaudio.wav").getFullPathName() }, "cannot read" },
        { "unknown identifier", { "--plugin", gain, "--in", in, "--set", "Volume=1" },
          "unknown parameter identifier \"Volume\"" },
        { "value above range", { "--plugin", gain, "--in", in, "--set", "Gain=3" }, "out of range" },
        { "value below range", { "--plugin", gain, "--in", in, "--set", "Gain=-0.5" }, "out of range" },
        { "value not a number", { "--plugin", gain, "--in", in, "--set", "Gain=loud" }, "not a number" },
        { "plug-in path missing", { "--plugin", file ("Absent.vst3").getFullPathName(), "--in", in }, "no plug-in at" },
        { "bundle without binary", { "--plugin", plugin ("OsvNoBinary"), "--in", in }, "holds no VST3" },
        { "plain file", { "--plugin", plugin ("OsvPlainFile"), "--in", in }, "holds no VST3" },
        { "folder without plug-in", { "--plugin", dir.getFullPathName(), "--in", in }, "holds no VST3" },
        { "default plug-in not installed", { "--in", in }, "no plug-in at" },
        { "mono refused", { "--plugin", plugin ("OsvStereoOnly"), "--in", mono }, "refuses mono" },
        { "no audio input", { "--plugin", plugin ("OsvInstrument"), "--in", in }, "has no audio input" },
        { "block size zero", { "--plugin", gain, "--in", in, "--block", "0" }, "--block needs" },
        { "assignment without value", { "--plugin", gain, "--in", in, "--set", "Gain" }, "--set needs" },
    };

    auto filesBefore = dir.findChildFiles (juce::File::findFilesAndDirectories, false);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto args = c.args;
        args.addArray ({ "--out", file ("out.wav").getFullPathName() });
        auto run = runRenderer (args);

        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (file ("out.wav").loadFileAsString(), previousOutput);
        EXPECT_EQ (dir.findChildFiles (juce::File::findFilesAndDirectories, false).size(), filesBefore.size());
    }

    auto run = runRenderer ({ "--plugin", gain, "--in", in, "--out", file ("absent/out.wav").getFullPathName() });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_TRUE (run.output.contains ("output folder does not exist")) << run.output;
}

// ---------------------------------------------------------------------------------------------------------------
// OSKAVERA itself

class OskaveraRenderTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        bundle = juce::File (juce::String (OSV_PLUGIN_BUNDLE));
        if (juce::String (OSV_PLUGIN_BUNDLE).isEmpty() || ! bundle.isDirectory())
            GTEST_SKIP() << "OSKAVERA is not built in this tree";
    }

    juce::File bundle;
};

TEST_F (OskaveraRenderTest, DefaultsGiveTheInputBackThroughTheCrossoversWithoutLatency)
{
    static constexpr int kLength = 1 << 15;
    static constexpr int kImpulseAt = 1000;
    writeWav (file ("in.wav"), impulses (2, kLength, kImpulseAt));

    auto run = runRenderer ({ "--plugin", bundle.getFullPathName(), "--in", file ("in.wav").getFullPathName(),
                              "--out", file ("out.wav").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (reportedLatency (run), 0) << run.output;
    EXPECT_TRUE (run.output.contains ("latency:    0 samples")) << run.output;

    auto out = readWav (file ("out.wav"));
    ASSERT_EQ (out.samples.getNumSamples(), kLength);
    // The crossovers sum to an all-pass: the magnitude is flat, the phase is not.
    for (auto [channel, peak] : { std::pair { 0, 0.5f }, std::pair { 1, -0.25f } })
        for (auto db : magnitudeDb (out.samples, channel, std::abs (peak)))
            ASSERT_NEAR (db, 0.0f, 0.01f) << "channel " << channel;
}

TEST_F (OskaveraRenderTest, LevelsSetByIdentifierScaleTheMonoSum)
{
    static constexpr int kLength = 1 << 15;
    writeWav (file ("in.wav"), impulses (1, kLength, 1000));

    auto run = runRenderer ({ "--plugin", bundle.getFullPathName(), "--in", file ("in.wav").getFullPathName(),
                              "--out", file ("out.wav").getFullPathName(), "--set", "level0=-6", "--set",
                              "level1=-6", "--set", "level2=-6", "--block", "300" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    auto out = readWav (file ("out.wav"));
    ASSERT_EQ (out.samples.getNumChannels(), 1);
    for (auto db : magnitudeDb (out.samples, 0, 0.5f))
        ASSERT_NEAR (db, -6.0f, 0.01f);
}

TEST_F (OskaveraRenderTest, LinearPhaseReportsItsLatencyAndCompensatedOutputEqualsTheInput)
{
    static constexpr int kLength = 1 << 15;
    static constexpr int kLinearPhaseLatencyAt48k = 9216;
    auto input = impulses (2, kLength, 1000);
    writeWav (file ("in.wav"), input);

    auto run = runRenderer ({ "--plugin", bundle.getFullPathName(), "--in", file ("in.wav").getFullPathName(),
                              "--out", file ("out.wav").getFullPathName(), "--set", "mode=1", "--compensate" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (reportedLatency (run), kLinearPhaseLatencyAt48k) << run.output;

    auto out = readWav (file ("out.wav"));
    ASSERT_EQ (out.samples.getNumSamples(), kLength);
    EXPECT_LT (maxDifference (out.samples, input), 1.0e-5f);
}

TEST_F (OskaveraRenderTest, MoreThanTwoChannelsAreRefused)
{
    writeWav (file ("in.wav"), impulses (3, 1000, 10));
    auto run = runRenderer ({ "--plugin", bundle.getFullPathName(), "--in", file ("in.wav").getFullPathName(),
                              "--out", file ("out.wav").getFullPathName() });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_TRUE (run.output.contains ("OSKAVERA refuses 3-channel audio")) << run.output;
    EXPECT_FALSE (file ("out.wav").exists());
}

TEST_F (OskaveraRenderTest, EveryParameterIdentifierIsFoundAcrossTheVst3Boundary)
{
    auto run = runRenderer ({ "--plugin", bundle.getFullPathName(), "--list" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::StringArray listed;
    for (auto& line : juce::StringArray::fromLines (run.output))
        listed.add (line.trim().upToFirstOccurrenceOf (" ", false, false));

    juce::StringArray expected { "cut1", "cut2", "cut3", "cut4", "bands", "mode", "out", "bypass", "delta" };
    for (int b = 0; b < 5; ++b)
        for (auto* stem : { "solo", "mute", "bypass", "mix", "level", "delta" })
            expected.add (stem + juce::String (b));

    for (auto& id : expected)
        EXPECT_TRUE (listed.contains (id)) << id << " missing from\n" << run.output;
}

TEST_F (OskaveraRenderTest, ValuesAreTakenInTheParametersOwnUnitsAndOutOfRangeIsRefused)
{
    // The value text follows the interface language: a decimal comma counts as a point here.
    auto listedValue = [] (const RendererRun& run, const juce::String& id)
    {
        for (auto& line : juce::StringArray::fromLines (run.output))
            if (line.trim().upToFirstOccurrenceOf (" ", false, false) == id)
                return line.fromLastOccurrenceOf ("  ", false, false).trim().replaceCharacter (',', '.');
        return juce::String();
    };

    struct Accepted { const char* id; const char* value; juce::StringArray shown; };
    const std::vector<Accepted> accepted {
        { "cut1", "120", { "120.0 Hz" } },
        { "cut2", "2k", { "2.00 kHz" } },
        { "cut2", "1,5 kHz", { "1.50 kHz" } },
        { "cut1", "20", { "20.0 Hz" } },
        { "cut4", "20000", { "20.00 kHz" } },
        { "level2", "-3", { "-3.0 dB" } },
        { "level2", "+12", { "+12.0 dB" } },
        { "out", "-24", { "-24.0 dB" } },
        { "mix0", "50", { "50 %" } },
        { "bands", "4", { "4" } },    // the choice text, not the index
        { "bands", "0", { "2" } },    // no choice is called "0": the index
        { "mode", "1", { "LINEAR PHASE", "FASE LINEAL" } },
        { "mode", "0", { "ZERO LATENCY", "CERO LATENCIA" } },
        { "solo0", "on", { "On" } },
        { "mute1", "true", { "On" } },
        { "delta", "1", { "On" } },
    };

    for (auto& c : accepted)
    {
        SCOPED_TRACE (juce::String (c.id) + "=" + c.value);
        auto run = runRenderer ({ "--plugin", bundle.getFullPathName(), "--list", "--set",
                                  juce::String (c.id) + "=" + c.value });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (c.shown.contains (listedValue (run, c.id), true)) << run.output;
    }

    struct Refused { const char* assignment; const char* message; };
    for (auto c : { Refused { "cut1=15", "out of range" }, Refused { "cut1=25k", "out of range" },
                    Refused { "level2=12.5", "out of range" }, Refused { "out=-30", "out of range" },
                    Refused { "mix0=101", "out of range" }, Refused { "mix0=-1", "out of range" },
                    Refused { "bands=6", "out of range" }, Refused { "mode=2", "out of range" },
                    Refused { "solo0=maybe", "not a value of" }, Refused { "cut1=low", "not a number" },
                    Refused { "cut0=100", "unknown parameter identifier" },
                    Refused { "level5=0", "unknown parameter identifier" } })
    {
        SCOPED_TRACE (c.assignment);
        auto run = runRenderer ({ "--plugin", bundle.getFullPathName(), "--list", "--set", c.assignment });
        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
    }
}
// ---------------------------------------------------------------------------------------------------------------
// Sessions: plug-ins in OSKAVERA's slots, saved and reloaded states

// The saved document with the times of the plug-in scans left out: OSKAVERA stamps a description when it creates
// the plug-in again, so only these differ between a session and the same session reloaded.
std::unique_ptr<juce::XmlElement> savedSession (const juce::File& file)
{
    auto xml = juce::XmlDocument::parse (file);
    std::function<void (juce::XmlElement&)> strip = [&] (juce::XmlElement& e)
    {
        e.removeAttribute ("infoUpdateTime");
        for (auto* child : e.getChildIterator())
            strip (*child);
    };
    if (xml != nullptr)
        strip (*xml);
    return xml;
}

const juce::XmlElement* savedPlugin (const juce::XmlElement& session, int band, int slot)
{
    if (auto* bands = session.getChildByName ("BANDS"))
        for (auto* b : bands->getChildWithTagNameIterator ("BAND"))
            for (auto* s : b->getChildWithTagNameIterator ("SLOT"))
                if (b->getIntAttribute ("index") == band && s->getIntAttribute ("index") == slot)
                    return s->getChildByName ("PLUGIN");
    return nullptr;
}

double savedParameter (const juce::XmlElement& session, const juce::String& id)
{
    for (auto* p : session.getChildWithTagNameIterator ("PARAM"))
        if (p->getStringAttribute ("id") == id)
            return p->getDoubleAttribute ("value");
    return std::nan ("");
}

TEST_F (OskaveraRenderTest, PluginsInSlotsShapeTheBandTheyAreInAndAddTheirLatency)
{
    static constexpr int kLength = 8192;
    writeWav (file ("in.wav"), impulses (2, kLength, 1000));

    auto renderWith = [&] (const juce::StringArray& session, const juce::String& name)
    {
        juce::StringArray args { "--plugin", bundle.getFullPathName(), "--in", file ("in.wav").getFullPathName(),
                                 "--out", file (name).getFullPathName(), "--set", "solo0=on" };
        args.addArray (session);
        return runRenderer (args);
    };

    auto plain = renderWith ({}, "plain.wav");
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    const auto reference = readWav (file ("plain.wav")).samples;

    // Only band 0 is heard; OsvGain's gain is 2 x its value, 1 by default.
    struct Case { juce::StringArray session; float gain; int latency; const char* shown; };
    const std::vector<Case> cases {
        { { "--slot", "0:0=" + plugin ("OsvGain"), "--set", "0:0:Gain=1.5" }, 1.5f, 0, "0:0:Gain = 1.500" },
        { { "--slot", "0:0=" + plugin ("OsvGain") }, 1.0f, 0, "band 0 slot 0  OsvGain (OSV Fixtures)" },
        { { "--slot", "1:0=" + plugin ("OsvGain"), "--set", "1:0:Gain=0.25" }, 1.0f, 0, "band 1 slot 0  OsvGain" },
        { { "--slot", "0:7=" + plugin ("OsvGain"), "--slot", "0:3=" + plugin ("OsvGain"), "--set", "0:7:Gain=0.5",
            "--set", "0:3:Gain=1.5" }, 0.75f, 0, "band 0 slot 7" },
        // A later --slot replaces an earlier one; values go to what the slot finally holds.
        { { "--slot", "0:0=" + plugin ("OsvLatency512"), "--set", "0:0:Gain=0.5", "--slot", "0:0=" + plugin ("OsvGain") },
          0.5f, 0, "0:0:Gain = 0.500" },
        // The bands are aligned to the slowest, so latency anywhere delays the whole output.
        { { "--slot", "1:0=" + plugin ("OsvLatency512") }, 1.0f, 512, "band 1 slot 0  OsvLatency512" },
        { { "--slot", "2:5=" + plugin ("OsvTwoClasses") + ":OsvTwoB" }, 1.0f, 0, "band 2 slot 5  OsvTwoB" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.session.joinIntoString (" "));
        auto run = renderWith (c.session, "out.wav");
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (reportedLatency (run), c.latency) << run.output;
        EXPECT_TRUE (run.output.contains (c.shown)) << run.output;
        EXPECT_FALSE (run.output.contains ("cannot load")) << run.output;

        auto expected = reference;
        expected.applyGain (c.gain);
        EXPECT_LT (maxDifference (readWav (file ("out.wav")).samples, expected, c.latency), 1.0e-6f);
    }
}

TEST_F (OskaveraRenderTest, PluginThatCannotBeLoadedIsReportedByNameAndKeptAsAPlaceholder)
{
    writeWav (file ("in.wav"), impulses (2, 4096, 100));

    struct Case { juce::String target; const char* name; const char* message; };
    const std::vector<Case> cases {
        { file ("Absent.vst3").getFullPathName(), "Absent", "cannot load Absent: no plug-in at" },
        { plugin ("OsvNoBinary"), "OsvNoBinary", "cannot load OsvNoBinary: " },
        { plugin ("OsvPlainFile"), "OsvPlainFile", "holds no loadable VST3 plug-in" },
        { plugin ("OsvTwoClasses") + ":OsvTwoC", "OsvTwoC", "holds no class of that name (it holds OsvTwoA, OsvTwoB)" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        file ("out.wav").deleteFile();
        auto run = runRenderer ({ "--plugin", bundle.getFullPathName(), "--in", file ("in.wav").getFullPathName(),
                                  "--out", file ("out.wav").getFullPathName(), "--slot", "3:6=" + c.target,
                                  "--save-state", file ("session.xml").getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_TRUE (run.output.contains ("band 3 slot 6  " + juce::String (c.name))) << run.output;
        EXPECT_TRUE (run.output.contains ("placeholder")) << run.output;
        EXPECT_EQ (readWav (file ("out.wav")).samples.getNumSamples(), 4096);

        auto saved = savedSession (file ("session.xml"));
        ASSERT_NE (saved, nullptr);
        auto* placeholder = savedPlugin (*saved, 3, 6);
        ASSERT_NE (placeholder, nullptr) << saved->toString();
        EXPECT_EQ (placeholder->getStringAttribute ("name"), c.name);
        EXPECT_EQ (placeholder->getStringAttribute ("format"), "VST3");
        EXPECT_EQ (placeholder->getStringAttribute ("file"), c.target.upToLastOccurrenceOf (".vst3", true, true));
    }
}

TEST_F (OskaveraRenderTest, SavedSessionReloadsToTheSameStateAndABitIdenticalRender)
{
    writeWav (file ("in.wav"), impulses (2, 1 << 14, 1000));
    const auto in = file ("in.wav").getFullPathName();
    const auto absent = file ("gone/Absent.vst3").getFullPathName();

    auto first = runRenderer ({ "--plugin", bundle.getFullPathName(), "--in", in, "--out", file ("first.wav").getFullPathName(),
                                "--slot", "0:0=" + plugin ("OsvGain"), "--set", "0:0:Gain=0.8",
                                "--slot", "2:1=" + plugin ("OsvLatency64"), "--slot", "1:4=" + absent,
                                "--set", "cut1=150", "--set", "level1=-3", "--set", "bands=4",
                                "--save-state", file ("first.xml").getFullPathName() });
    ASSERT_EQ (first.exitCode, 0) << first.output;

    // Reloaded and saved again: nothing of the session is lost, the missing plug-in is still named.
    auto second = runRenderer ({ "--plugin", bundle.getFullPathName(), "--in", in, "--out", file ("second.wav").getFullPathName(),
                                 "--state", file ("first.xml").getFullPathName(),
                                 "--save-state", file ("second.xml").getFullPathName() });
    ASSERT_EQ (second.exitCode, 0) << second.output;
    EXPECT_TRUE (second.output.contains ("cannot load Absent: no plug-in at " + absent)) << second.output;
    EXPECT_EQ (reportedLatency (second), 64) << second.output;

    auto firstState = savedSession (file ("first.xml"));
    auto secondState = savedSession (file ("second.xml"));
    ASSERT_NE (firstState, nullptr);
    ASSERT_NE (secondState, nullptr);
    EXPECT_TRUE (firstState->isEquivalentTo (secondState.get(), false))
        << firstState->toString() << "\n----\n" << secondState->toString();
    EXPECT_NE (savedPlugin (*firstState, 1, 4), nullptr);

    const auto a = readWav (file ("first.wav")).samples;
    const auto b = readWav (file ("second.wav")).samples;
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    EXPECT_EQ (maxDifference (a, b), 0.0f);
    EXPECT_GT (a.getMagnitude (0, a.getNumSamples()), 0.1f);

    // Values given with --state apply on top of it, and --slot replaces what the state held there.
    auto third = runRenderer ({ "--plugin", bundle.getFullPathName(), "--in", in, "--out", file ("third.wav").getFullPathName(),
                                "--state", file ("first.xml").getFullPathName(), "--set", "level1=0",
                                "--slot", "2:1=" + plugin ("OsvGain"),
                                "--save-state", file ("third.xml").getFullPathName() });
    ASSERT_EQ (third.exitCode, 0) << third.output;
    EXPECT_EQ (reportedLatency (third), 0) << third.output;
    auto thirdState = savedSession (file ("third.xml"));
    ASSERT_NE (thirdState, nullptr);
    EXPECT_EQ (savedPlugin (*thirdState, 2, 1)->getStringAttribute ("name"), "OsvGain");
    EXPECT_EQ (savedPlugin (*thirdState, 0, 0)->getStringAttribute ("state"),
               savedPlugin (*firstState, 0, 0)->getStringAttribute ("state"));
    EXPECT_EQ (savedParameter (*thirdState, "level1"), 0.0);
    EXPECT_NEAR (savedParameter (*thirdState, "cut1"), 150.0, 1.0e-3);
}

TEST_F (OskaveraRenderTest, SessionRequestsThatCannotBeMetGiveTheirMessagesAndNonZeroExit)
{
    writeWav (file ("in.wav"), impulses (2, 1000, 10));
    file ("notxml.xml").replaceWithText ("<OSKAVERA><PARAM id=");
    file ("empty.xml").replaceWithText ("");
    file ("other.xml").replaceWithText ("<VST3PluginState/>");
    file ("folder.xml").createDirectory();
    const auto in = file ("in.wav").getFullPathName();
    const auto gain = plugin ("OsvGain");
    const auto osk = bundle.getFullPathName();

    struct Case { juce::StringArray args; const char* message; };
    const std::vector<Case> cases {
        { { "--slot", "0:0" }, "--slot needs BAND:SLOT=PATH.vst3[:NAME]" },
        { { "--slot", "0=" + gain }, "--slot needs BAND:SLOT=PATH.vst3[:NAME]" },
        { { "--slot", "a:0=" + gain }, "--slot needs BAND:SLOT=PATH.vst3[:NAME]" },
        { { "--slot", "0:-1=" + gain }, "--slot needs BAND:SLOT=PATH.vst3[:NAME]" },
        { { "--slot", "0:0=" }, "--slot needs BAND:SLOT=PATH.vst3[:NAME]" },
        { { "--slot", "0:0=/usr/lib/libsomething.so" }, "the path is a .vst3 bundle" },
        { { "--slot", "0:0=" + gain + ":" }, "--slot has no class name" },
        { { "--slot", "5:0=" + gain }, "--slot band must be 0 to 4, got 5" },
        { { "--slot", "0:8=" + gain }, "--slot slot must be 0 to 7, got 8" },
        { { "--set", "0:9:Gain=1" }, "--set slot must be 0 to 7, got 9" },
        { { "--set", "0:0:=1" }, "--set needs BAND:SLOT:IDENTIFIER=VALUE" },
        { { "--set", "3:2:Gain=1" }, "band 3 slot 2 is empty" },
        { { "--slot", "0:0=" + gain, "--set", "0:0:Volume=1" }, "unknown parameter identifier \"Volume\" for OsvGain" },
        { { "--slot", "0:0=" + gain, "--set", "0:0:Gain=5" }, "out of range" },
        { { "--slot", "0:0=" + file ("Absent.vst3").getFullPathName(), "--set", "0:0:Gain=1" },
          "cannot set parameters of Absent in band 0 slot 0" },
        { { "--state", file ("absent.xml").getFullPathName() }, "state file not found" },
        { { "--state", file ("notxml.xml").getFullPathName() }, "cannot read state file" },
        { { "--state", file ("empty.xml").getFullPathName() }, "it is empty" },
        { { "--state", file ("other.xml").getFullPathName() }, "is not an OSKAVERA state" },
        { { "--state", file ("folder.xml").getFullPathName() }, "state file is a folder" },
        { { "--state" }, "--state needs a value" },
        { { "--save-state", file ("nofolder/s.xml").getFullPathName() }, "folder for --save-state does not exist" },
        { { "--plugin", gain, "--slot", "0:0=" + gain }, "work with OSKAVERA only, and OsvGain is not OSKAVERA" },
        { { "--plugin", gain, "--save-state", file ("s.xml").getFullPathName() }, "work with OSKAVERA only" },
    };

    auto filesBefore = dir.findChildFiles (juce::File::findFilesAndDirectories, false);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        juce::StringArray args { "--plugin", osk, "--in", in, "--out", file ("out.wav").getFullPathName() };
        args.addArray (c.args);
        auto run = runRenderer (args);

        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (dir.findChildFiles (juce::File::findFilesAndDirectories, false).size(), filesBefore.size());
    }
}
} // namespace
