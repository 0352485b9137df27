// Runs the oskavera-render executable as a child process, the way a user does, against the fixture plug-ins, the
// built OSKAVERA bundle and, in its slots, Debian's LSP LV2 plug-ins, and checks its exit codes, its messages and
// the WAV files it writes.

#include "support/Processes.h"
#include "support/Signals.h"
#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Only a guard against a renderer that hangs; the tests never judge how long anything takes.
static constexpr int kChildTimeoutMs = 120000;
// The rate writeWav() uses unless a test gives another. Expected latencies in samples, such as 240
// for 5 ms, hold at this rate.
static constexpr double kRate = 48000.0;

// What one run of the renderer left behind. An exit code of -1 also stands for a renderer that
// could not be started or did not finish, so a test that wants success fails on it and prints
// `output` as the reason.
struct RendererRun
{
    int exitCode = -1;
    juce::String output;   // stdout and stderr together
};

// Starts the renderer with `args`, waits for its end and returns its exit code and text. Nothing
// is asserted here: a failed start or a timeout comes back as an ordinary result with -1 and an
// explanation, and the calling test decides what that means.
RendererRun runRenderer (const juce::StringArray& args)
{
    juce::StringArray command { OSV_RENDER_EXE };
    command.addArray (args);

    juce::ChildProcess child;
    if (! child.start (command))
        return { -1, "could not start " OSV_RENDER_EXE };

    // Waited for before its output is read, which would block on a renderer that hangs; what the renderer prints
    // fits into the pipe meanwhile.
    if (! child.waitForProcessToFinish (kChildTimeoutMs))
    {
        // Killed before its output is read, because reading goes on until the pipe closes, and a
        // hanging renderer would keep it open.
        child.kill();
        return { -1, child.readAllProcessOutput() + "\n(renderer did not finish)" };
    }

    RendererRun run;
    run.exitCode = (int) child.getExitCode();
    run.output = child.readAllProcessOutput();
    return run;
}

// Takes the number after the first "latency:" in the output: "latency:    0 samples" gives 0.
// Output without such a line gives 0 too, so a test that expects 0 and needs the line itself must
// look for its text as well.
int reportedLatency (const RendererRun& run)
{
    return run.output.fromFirstOccurrenceOf ("latency:", false, false).trim().getIntValue();
}

// A decoded audio file with the format facts the tests compare. The defaults, no channels and rate
// 0, are what readWav() returns for a file it cannot open.
struct Wav
{
    juce::AudioBuffer<float> samples;
    double rate = 0.0;
    int bits = 0;
    bool isFloat = false;
};

// Writes `samples` as a WAV file, by default in 32-bit float so that nothing is rounded. The
// assertions here leave only this helper: a failed write is recorded as a failure, but the calling
// test runs on.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate = kRate, int bits = 32)
{
    // JUCE's FileOutputStream opens an existing file at its end, so without this a second call
    // with the same name would append a WAV to the previous one.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) samples.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer owns the stream from here on and deletes it. Released only after the check above,
    // because a failed createWriterFor() leaves the stream with the caller, and the unique_ptr
    // then still frees it.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

// Reads a WAV file (or any other of JUCE's basic formats).
Wav readWav (const juce::File& file)
{
    Wav result;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return result;

    result.rate = reader->sampleRate;
    result.bits = (int) reader->bitsPerSample;
    result.isFloat = reader->usesFloatingPointData;
    result.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    // Both flags ask for the left and the right channel, and integer formats are converted to
    // floats on the way, so that files of different bit depths can be compared with the same
    // buffers.
    reader->read (&result.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return result;
}

// Channel 0 holds +0.5 at `position`, channel 1 (if any) -0.25 two hundred samples later, so that a channel swap or
// an offset shows.
juce::AudioBuffer<float> impulses (int channels, int length, int position)
{
    // With two channels or more, `position` + 200 must lie inside `length`. For position 10 the
    // second impulse is at sample 210. Channels after the second stay silent.
    static constexpr int kSecondOffset = 200;
    juce::AudioBuffer<float> b (channels, length);
    b.clear();
    b.setSample (0, position, 0.5f);
    if (channels > 1)
        b.setSample (1, position + kSecondOffset, -0.25f);
    return b;
}

// The raw bytes of a file, for checks that it was not touched or came out the same twice. A file
// that cannot be read gives an empty block.
juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// The largest absolute difference between `a` and `b` delayed by `shift` samples. With shift 512,
// a[612] is compared with b[100], and a[0] to a[511] with silence. `b` needs at least the channels
// and samples of `a`; its last `shift` samples have no partner and are not looked at. An empty `a`
// gives 0.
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
    // An FFT over 32768 samples. A shorter signal is padded with zeros and a longer one cut, so a
    // response has to have died away within that length to be measured whole.
    static constexpr int kOrder = 15;
    const int size = 1 << kOrder;
    juce::dsp::FFT fft (kOrder);
    // Twice the FFT size, because JUCE's frequency-only transform works in place and needs the
    // second half as room for complex values.
    std::vector<float> data ((size_t) size * 2, 0.0f);
    // Dividing by the impulse's height makes it a unit impulse, whose spectrum is 1 in each bin.
    // An unchanged signal therefore reads 0 dB everywhere, wherever the impulse stands.
    for (int i = 0; i < juce::jmin (size, samples.getNumSamples()); ++i)
        data[(size_t) i] = samples.getSample (channel, i) / peak;
    fft.performFrequencyOnlyForwardTransform (data.data());

    std::vector<float> db;
    // Starts at 1 and stops before size / 2, which leaves out the bins at 0 Hz and at half the
    // sample rate: 16383 values remain. A bin with no energy reads -200 dB instead of minus
    // infinity.
    for (int k = 1; k < size / 2; ++k)
        db.push_back (juce::Decibels::gainToDecibels (data[(size_t) k], -200.0f));
    return db;
}

// Gives each test a fresh temporary folder and the paths to the fixture plug-ins. Tests put their
// inputs, outputs and session files there, which lets them count the folder's entries to find
// leftovers of the renderer.
class RenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        osvtest::initialiseJuce();
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("osv-render-test", "", false);
        // A fatal failure in SetUp() keeps the test body from running, so no test writes into a
        // folder that was not created.
        ASSERT_TRUE (dir.createDirectory().wasOk());
    }

    // Runs for skipped and failed tests too, so the folder goes whatever the outcome.
    void TearDown() override { dir.deleteRecursively(); }

    // Only builds a path inside the test's folder. Nothing is created, so it serves for outputs
    // and for files that are meant to be absent.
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
    // The block sizes differ in how they meet the 512 samples of latency and the 4096 of length.
    // 512 divides both, 1000 leaves a last block of 96, 64 needs eight blocks to pass the latency,
    // and 1 is the smallest there is.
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
        // The output has the input's length with and without compensation. Compensated, the
        // samples lost to the latency at the front have to be made up at the end.
        ASSERT_EQ (out.samples.getNumSamples(), kLength);
        // Uncompensated, the impulses from 100 and 300 must stand at 612 and 812 with silence
        // before them; compensated, they must stand where they were. The difference is exactly 0
        // because the fixture only delays.
        EXPECT_EQ (maxDifference (out.samples, input, c.compensate ? 0 : kFixtureLatency), 0.0f);
    }
}

TEST_F (RenderTest, LatencyThatFollowsAParameterIsLearnedBeforeRendering)
{
    // OsvLatencyChanging tells the host through restartComponent, which arrives asynchronously.
    static constexpr int kLength = 4096;
    // The impulses at 50 and 250 are early enough that starting with any other latency than 300
    // would move them or cut them off, and the comparison with the input would fail.
    auto input = impulses (2, kLength, 50);
    writeWav (file ("in.wav"), input);

    auto run = runRenderer ({ "--plugin", plugin ("OsvLatencyChanging"), "--set", "Latency=300", "--compensate",
                              "--in", file ("in.wav").getFullPathName(), "--out", file ("out.wav").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // Checks the printed number apart from the audio: the two could disagree if the latency were
    // printed before the change arrived.
    EXPECT_EQ (reportedLatency (run), 300) << run.output;
    EXPECT_EQ (maxDifference (readWav (file ("out.wav")).samples, input), 0.0f);
}

TEST_F (RenderTest, ParameterIsFoundByNameOrVst3IdAndSetInItsOwnUnits)
{
    // OsvGain's "Gain" (VST3 id 1) is the plain gain factor 0 ... 2.
    auto input = impulses (2, 1024, 10);
    writeWav (file ("in.wav"), input);

    // The same parameter by its name, by its name in another case and by its VST3 id. `shown`
    // repeats the identifier as it was typed, so "gain=2" is reported as "gain = 2.000".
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
        // impulses() put 0.5 at sample 10 of the left channel and -0.25 at sample 210 of the
        // right. "Gain=0.25" makes them 0.125 and -0.0625, so a value taken as normalised, or
        // applied to one channel only, shows here.
        EXPECT_NEAR (out.samples.getSample (0, 10), 0.5f * c.gain, 1.0e-6f);
        EXPECT_NEAR (out.samples.getSample (1, 210), -0.25f * c.gain, 1.0e-6f);
    }
}

TEST_F (RenderTest, OutputKeepsTheInputsChannelsRateAndSampleFormatUnlessBitsAreGiven)
{
    // `bitsOption` is null where the renderer has to follow the input's own bit depth. The last
    // two cases convert in both directions, from 16 bits to 32 and from 32 to 24.
    struct Case { int channels; double rate; int bits; const char* bitsOption; int expectedBits; };
    for (auto c : { Case { 1, 44100.0, 16, nullptr, 16 }, Case { 2, 96000.0, 24, nullptr, 24 },
                    Case { 1, 48000.0, 32, nullptr, 32 }, Case { 2, 44100.0, 16, "32", 32 },
                    Case { 2, 48000.0, 32, "24", 24 } })
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, " + juce::String (c.rate) + " Hz, "
                      + juce::String (c.bits) + " bits");
        // The same input name is written anew in each round; writeWav() removes the file of the
        // round before.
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
        // 32 bits means floating point in these files, 16 and 24 mean integers. A 32-bit integer
        // file would have the right number of bits and still fail here.
        EXPECT_EQ (out.isFloat, c.expectedBits == 32);
        // One step of a 16-bit sample is about 3.1e-5, so the tolerance allows for a few steps of
        // rounding in the file.
        EXPECT_NEAR (out.samples.getSample (0, 10), 0.5f, 1.0e-4f);
    }
}

TEST_F (RenderTest, WithoutInputTheDefaultSignalIsRenderedIntoTheWorkingFolder)
{
    auto previous = juce::File::getCurrentWorkingDirectory();
    // The child process inherits the working folder, and without --out the renderer writes there.
    dir.setAsCurrentWorkingDirectory();
    auto first = runRenderer ({ "--plugin", plugin ("OsvGain") });
    // Read before the second run, which writes to the same name.
    auto firstBytes = fileBytes (file ("oskavera-render.wav"));
    auto second = runRenderer ({ "--plugin", plugin ("OsvGain") });
    // Put back before the first assertion. A fatal failure leaves the test at once, and later
    // tests would then start in a folder that TearDown() has deleted.
    previous.setAsCurrentWorkingDirectory();

    ASSERT_EQ (first.exitCode, 0) << first.output;
    ASSERT_EQ (second.exitCode, 0) << second.output;
    auto out = readWav (file ("oskavera-render.wav"));
    EXPECT_EQ (out.rate, 48000.0);
    EXPECT_EQ (out.samples.getNumChannels(), 2);
    EXPECT_TRUE (out.isFloat);
    // Between two and ten seconds at 48 kHz: bounds for a plausible length, so that the signal can
    // change without the test.
    EXPECT_GT (out.samples.getNumSamples(), 2 * 48000);
    EXPECT_LT (out.samples.getNumSamples(), 10 * 48000);

    // Headroom, a signal on both channels, uncorrelated noise, and the same signal on every run.
    auto peak = out.samples.getMagnitude (0, out.samples.getNumSamples());
    EXPECT_GT (peak, 0.1f);
    EXPECT_LE (peak, 0.5f);
    // Compares the output with itself, channels swapped. Both copies read from out.samples, since
    // the first one has already overwritten channel 0 of `swapped`. Equal channels would give 0;
    // the test wants them to differ by more than 0.01 somewhere.
    EXPECT_GT (maxDifference (out.samples, [&] { juce::AudioBuffer<float> swapped (out.samples);
                                                 swapped.copyFrom (0, 0, out.samples, 1, 0, out.samples.getNumSamples());
                                                 swapped.copyFrom (1, 0, out.samples, 0, 0, out.samples.getNumSamples());
                                                 return swapped; }()), 0.01f);
    EXPECT_TRUE (firstBytes == fileBytes (file ("oskavera-render.wav")));
}

// Runs the renderer with one thing wrong at a time and checks three things: a non-zero exit, a
// message that names the trouble, and a folder that looks as it did before, with the earlier
// output file still in place.
TEST_F (RenderTest, BadInputGivesItsMessageAndNonZeroExitAndLeavesTheOutputAlone)
{
    writeWav (file ("in.wav"), impulses (2, 1000, 10));
    writeWav (file ("mono.wav"), impulses (1, 1000, 10));
    file ("notaudio.wav").replaceWithText ("these are not samples");
    ASSERT_EQ (::mkfifo (file ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    const juce::String previousOutput = "an earlier render";
    // Text in place of audio. Any write to the output path, even an empty file, would change it.
    file ("out.wav").replaceWithText (previousOutput);

    auto in = file ("in.wav").getFullPathName();
    auto mono = file ("mono.wav").getFullPathName();
    auto gain = plugin ("OsvGain");

    struct Case { const char* what; juce::StringArray args; const char* message; };
    const std::vector<Case> cases {
        { "missing input", { "--plugin", gain, "--in", file ("absent.wav").getFullPathName() }, "input file not found" },
        // Read for ever, or blocking in open() until a writer comes.
        { "device as input", { "--plugin", gain, "--in", "/dev/zero" }, "is not a regular file" },
        { "named pipe as input", { "--plugin", gain, "--in", file ("pipe.wav").getFullPathName() }, "is not a regular file" },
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

    // Taken after the inputs, the pipe and the old output were made, so that a higher count later
    // can only come from the renderer. Only the number is compared.
    auto filesBefore = dir.findChildFiles (juce::File::findFilesAndDirectories, false);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto args = c.args;
        // The output path is the same for all cases in the list, which is why the missing output
        // folder has its own run after the loop.
        args.addArray ({ "--out", file ("out.wav").getFullPathName() });
        auto run = runRenderer (args);

        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (file ("out.wav").loadFileAsString(), previousOutput);
        // Catches a temporary file left beside the target, which the check of out.wav alone would
        // miss.
        EXPECT_EQ (dir.findChildFiles (juce::File::findFilesAndDirectories, false).size(), filesBefore.size());
    }

    auto run = runRenderer ({ "--plugin", gain, "--in", in, "--out", file ("absent/out.wav").getFullPathName() });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_TRUE (run.output.contains ("output folder does not exist")) << run.output;
}

// Writes a correct file, damages it byte by byte in a known place, and expects the renderer to use
// the whole frames that are left. The warning must come when samples are missing and must not come
// when the file merely has something after its data.
TEST_F (RenderTest, AudioFileShorterThanItsHeaderSaysIsRenderedAsFarAsItGoesWithAWarning)
{
    static constexpr int kWritten = 4000;
    static constexpr int kPresent = 1000;

    // Where the sample data starts: after the chunk id and size ("data"), or also after SSND's offset and block size.
    auto dataStart = [] (const juce::MemoryBlock& bytes, const char* chunk, int extra)
    {
        const auto* begin = static_cast<const char*> (bytes.getData());
        const auto* end = begin + bytes.getSize();
        // Finds the first place where the four letters of the chunk id stand, without walking
        // through the chunks. For an id at byte 36 and no extra bytes the samples start at 44:
        // four for the id and four for the size. No id gives -1, which the caller asserts against.
        const auto* at = std::search (begin, end, chunk, chunk + 4);
        return at == end ? -1 : (int) (at - begin) + 8 + extra;
    };

    struct Case
    {
        const char* what;
        const char* name;
        int channels, bits;
        bool cut;                      // the file ends inside its data, after kPresent frames and a partial one
        juce::uint32 claimedDataBytes;  // else 0; a data chunk size patched into the header
        int expectedLength;
    };

    for (auto c : { Case { "WAV cut short", "cut.wav", 2, 16, true, 0, kPresent },
                    // The header claims 16 MB of samples; the file holds 1000 frames.
                    Case { "WAV header claiming far more", "claims.wav", 2, 16, true, 1u << 24, kPresent },
                    Case { "AIFF cut short", "cut.aiff", 1, 24, true, 0, kPresent },
                    // Bytes after a complete data chunk are not samples: nothing is missing.
                    Case { "complete WAV with bytes after its data", "whole.wav", 2, 32, false, 0, kWritten } })
    {
        SCOPED_TRACE (c.what);
        const auto input = file (c.name);
        // Decides both the format that is written and the chunk that is searched for, so the name
        // in the case table has to carry the right extension.
        const auto isAiff = input.hasFileExtension ("aiff");
        {
            input.deleteFile();
            auto stream = std::make_unique<juce::FileOutputStream> (input);
            std::unique_ptr<juce::AudioFormat> format;
            // The cast gives the two branches a common type; pointers to two sibling classes have
            // none of their own.
            format.reset (isAiff ? (juce::AudioFormat*) new juce::AiffAudioFormat() : new juce::WavAudioFormat());
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (stream.get(), kRate, (unsigned int) c.channels, c.bits, {}, 0));
            ASSERT_NE (writer, nullptr);
            // The writer owns the stream now. Both are finished at the end of this block, which
            // completes the header and flushes the samples before the bytes are read below.
            stream.release();
            // The samples are whole multiples of 1/256 between -100/256 and 99/256. 16-bit, 24-bit
            // and float samples hold these exactly, so the comparison at the end can ask for a
            // difference of 0.
            juce::AudioBuffer<float> ramp (c.channels, kWritten);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < kWritten; ++i)
                    ramp.setSample (ch, i, (float) ((i * 7 + ch * 3) % 200 - 100) / 256.0f);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (ramp, 0, kWritten));
        }

        const auto bytes = fileBytes (input);
        const auto start = isAiff ? dataStart (bytes, "SSND", 8) : dataStart (bytes, "data", 0);
        ASSERT_GT (start, 0);
        // Bytes of one sample on all channels: 4 for 16-bit stereo, 3 for 24-bit mono and 8 for
        // 32-bit stereo.
        const auto frameBytes = c.channels * c.bits / 8;

        {
            // Opens the finished file without emptying it and stands at its end, so writing right
            // away appends. Cutting or patching needs setPosition() first.
            juce::FileOutputStream stream (input);
            if (c.cut)
            {
                // Keeps 1000 whole frames and one byte of the next. For 16-bit stereo that is 4001
                // bytes of data, so a reader that rounds up would find 1001 frames.
                ASSERT_TRUE (stream.setPosition (start + kPresent * frameBytes + 1));
                ASSERT_TRUE (stream.truncate().wasOk());
            }
            else
            {
                stream.writeText ("LIST and other trailing bytes", false, false, nullptr);
            }

            if (c.claimedDataBytes != 0)
            {
                // The chunk size is the four bytes just before the WAV's samples. 1 << 24 bytes at
                // 4 bytes a frame claims 4194304 frames where 1000 are present.
                ASSERT_TRUE (stream.setPosition (start - 4));
                ASSERT_TRUE (stream.writeInt ((int) c.claimedDataBytes));   // little-endian, as WAV is
            }
        }

        auto run = runRenderer ({ "--plugin", plugin ("OsvGain"), "--in", input.getFullPathName(), "--out",
                                  file ("out.wav").getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // One check for both directions: the warning is required in the three short cases and
        // forbidden in the complete one.
        EXPECT_EQ (run.output.contains ("is shorter than its header says"), c.expectedLength < kWritten) << run.output;
        if (c.expectedLength < kWritten)
        {
            EXPECT_TRUE (run.output.contains ("holds " + juce::String (kPresent) + " of the")) << run.output;
        }

        // OsvGain passes the samples through unchanged: the output is what the file holds, no more.
        const auto out = readWav (file ("out.wav"));
        // Read back through JUCE, whose length for a damaged file may follow the header. Only the
        // first `expectedLength` frames are copied for the comparison, so anything after the real
        // samples does not count.
        const auto original = readWav (input);
        ASSERT_EQ (out.samples.getNumSamples(), c.expectedLength);
        juce::AudioBuffer<float> present (original.samples.getNumChannels(), c.expectedLength);
        for (int ch = 0; ch < present.getNumChannels(); ++ch)
            present.copyFrom (ch, 0, original.samples, ch, 0, c.expectedLength);
        EXPECT_EQ (maxDifference (out.samples, present), 0.0f);
    }
}

// Starts a long render, waits until its temporary file is there, sends a signal and checks that
// neither the temporary file nor the target remains. If the render ended before the signal came,
// out.wav would exist and the test would fail, so the input must stay long enough.
TEST_F (RenderTest, InterruptedOrTerminatedRenderLeavesNoTemporaryFileBehind)
{
    // Long enough, in one-sample blocks, to be caught while it writes.
    static constexpr int kSeconds = 30;
    // 30 seconds at 48 kHz are 1440000 samples, and with --block 1 just as many calls into the
    // plug-in.
    writeWav (file ("in.wav"), impulses (2, (int) kRate * kSeconds, 10), kRate, 16);
    const juce::File renderer (OSV_RENDER_EXE);

    for (auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (strsignal (signalNumber));
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { OSV_RENDER_EXE, "--plugin", plugin ("OsvGain"), "--in",
                                                      file ("in.wav").getFullPathName(), "--out",
                                                      file ("out.wav").getFullPathName(), "--block", "1" }));

        // The temporary output appears beside the target once rendering has begun.
        auto temporaryFiles = [&] { return dir.findChildFiles (juce::File::findFiles, false, "out_temp*"); };
        const auto giveUpAt = juce::Time::getMillisecondCounter() + (juce::uint32) kChildTimeoutMs;
        // Stops at the first temporary file, at the end of the child or at the time limit. Without
        // the check on the child, a renderer that fails at once would be waited for until the
        // limit.
        while (temporaryFiles().isEmpty() && child.isRunning() && juce::Time::getMillisecondCounter() < giveUpAt)
            juce::Thread::sleep (1);

        // The output is read only if the child has ended. Reading from one that still runs would
        // block until it closes its pipe.
        ASSERT_FALSE (temporaryFiles().isEmpty()) << (child.isRunning() ? juce::String() : child.readAllProcessOutput());
        // juce::ChildProcess does not give out its process id, so it is looked up by executable
        // among the children of this process. Exactly one must be found, or the signal could go to
        // the wrong one.
        const auto pids = osvtest::childProcessesRunning (renderer, ::getpid());
        ASSERT_EQ (pids.size(), 1u);
        ASSERT_EQ (::kill (pids.front(), signalNumber), 0);
        ASSERT_TRUE (child.waitForProcessToFinish (kChildTimeoutMs));

        // Looked at only after the child has ended, since the renderer needs a moment to remove
        // its file after the signal.
        EXPECT_TRUE (temporaryFiles().isEmpty());
        EXPECT_FALSE (file ("out.wav").exists());
    }
}

// ---------------------------------------------------------------------------------------------------------------
// OSKAVERA itself

class OskaveraRenderTest : public RenderTest
{
protected:
    void SetUp() override
    {
        // Comes first because the folder is needed even by a skipped test: TearDown() runs in
        // either case.
        RenderTest::SetUp();
        bundle = juce::File (juce::String (OSV_PLUGIN_BUNDLE));
        // An empty path means that the build has no bundle to offer. Skipping in SetUp() keeps the
        // test body from running and reports the test as skipped, not as passed.
        if (juce::String (OSV_PLUGIN_BUNDLE).isEmpty() || ! bundle.isDirectory())
            GTEST_SKIP() << "OSKAVERA is not built in this tree";
    }

    // Renders in.wav through OSKAVERA into `name` with the options of `session` (after band 0 is soloed, if asked).
    RendererRun renderWith (const juce::StringArray& session, const juce::String& name, bool soloBand0 = false)
    {
        // The input is always in.wav in the test's folder, so the caller has to write it first.
        // Options in `session` come after the fixed ones and after the solo.
        juce::StringArray args { "--plugin", bundle.getFullPathName(), "--in", file ("in.wav").getFullPathName(),
                                 "--out", file (name).getFullPathName() };
        if (soloBand0)
            args.addArray (juce::StringArray { "--set", "solo0=on" });
        args.addArray (session);
        return runRenderer (args);
    }

    juce::File bundle;
};

TEST_F (OskaveraRenderTest, DefaultsGiveTheInputBackThroughTheCrossoversWithoutLatency)
{
    // As long as the FFT in magnitudeDb(), so the whole output is measured, with more than 31000
    // samples after the impulses for the filters to ring out.
    static constexpr int kLength = 1 << 15;
    static constexpr int kImpulseAt = 1000;
    writeWav (file ("in.wav"), impulses (2, kLength, kImpulseAt));

    auto run = runRenderer ({ "--plugin", bundle.getFullPathName(), "--in", file ("in.wav").getFullPathName(),
                              "--out", file ("out.wav").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (reportedLatency (run), 0) << run.output;
    // Looks for the text itself because reportedLatency() also gives 0 when the line is not there.
    EXPECT_TRUE (run.output.contains ("latency:    0 samples")) << run.output;

    auto out = readWav (file ("out.wav"));
    ASSERT_EQ (out.samples.getNumSamples(), kLength);
    // The crossovers sum to an all-pass: the magnitude is flat, the phase is not.
    for (auto [channel, peak] : { std::pair { 0, 0.5f }, std::pair { 1, -0.25f } })
        for (auto db : magnitudeDb (out.samples, channel, std::abs (peak)))
            ASSERT_NEAR (db, 0.0f, 0.01f) << "channel " << channel;
}

// Sets three bands to the same level, so the sum must be the input's spectrum moved down by 6 dB
// in each bin. A band that missed its setting would show as bins away from -6. The input is mono
// and the block of 300 does not divide the length.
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
    // 9216 samples are 192 ms at 48 kHz. The number belongs to this rate; writeWav() uses it
    // because no other is given.
    static constexpr int kLinearPhaseLatencyAt48k = 9216;
    auto input = impulses (2, kLength, 1000);
    writeWav (file ("in.wav"), input);

    auto run = runRenderer ({ "--plugin", bundle.getFullPathName(), "--in", file ("in.wav").getFullPathName(),
                              "--out", file ("out.wav").getFullPathName(), "--set", "mode=1", "--compensate" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (reportedLatency (run), kLinearPhaseLatencyAt48k) << run.output;

    auto out = readWav (file ("out.wav"));
    ASSERT_EQ (out.samples.getNumSamples(), kLength);
    // Linear phase leaves no phase shift after compensation, so the samples themselves can be
    // compared, not just the spectrum. The bound is above 0 because filtering in float rounds.
    EXPECT_LT (maxDifference (out.samples, input), 1.0e-5f);
}

TEST_F (OskaveraRenderTest, MoreThanTwoChannelsAreRefused)
{
    // The third channel is silent, but the file has it, and the refusal goes by the number of
    // channels.
    writeWav (file ("in.wav"), impulses (3, 1000, 10));
    auto run = runRenderer ({ "--plugin", bundle.getFullPathName(), "--in", file ("in.wav").getFullPathName(),
                              "--out", file ("out.wav").getFullPathName() });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_TRUE (run.output.contains ("OSKAVERA refuses 3-channel audio")) << run.output;
    // No earlier out.wav exists in this test, so any file here would have been made by the refused
    // run.
    EXPECT_FALSE (file ("out.wav").exists());
}

// Lists the parameters without rendering and looks for each identifier. This shows that the names
// survive the way through the VST3 host, where a parameter could otherwise be known by a number
// only.
TEST_F (OskaveraRenderTest, EveryParameterIdentifierIsFoundAcrossTheVst3Boundary)
{
    auto run = runRenderer ({ "--plugin", bundle.getFullPathName(), "--list" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::StringArray listed;
    // Takes the first word of each line. Lines that are not about parameters add words of their
    // own, which do no harm since the list is only searched for the expected ones.
    for (auto& line : juce::StringArray::fromLines (run.output))
        listed.add (line.trim().upToFirstOccurrenceOf (" ", false, false));

    juce::StringArray expected { "cut1", "cut2", "cut3", "cut4", "bands", "mode", "out", "bypass", "delta" };
    // Nine global identifiers and six for each of five bands make 39. The bands that are not in
    // use by default must be listed as well.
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
        // Finds the line that starts with the identifier and takes what follows its last double
        // space. A value such as "1,50 kHz" has single spaces only, so it comes out whole, as
        // "1.50 kHz".
        for (auto& line : juce::StringArray::fromLines (run.output))
            if (line.trim().upToFirstOccurrenceOf (" ", false, false) == id)
                return line.fromLastOccurrenceOf ("  ", false, false).trim().replaceCharacter (',', '.');
        // An identifier that was not listed gives an empty text, which is in none of the `shown`
        // lists and so fails the case.
        return juce::String();
    };

    // `shown` is a list because the text of some choices depends on the interface language; one
    // match is enough.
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
        { "cut1", "150 Hz", { "150.0 Hz" } },
        { "cut2", "1.5kHz", { "1.50 kHz" } },
        { "level2", "-3 dB", { "-3.0 dB" } },
        { "mix0", "50%", { "50 %" } },
        { "bands", "4", { "4" } },    // the choice text, not the index
        { "bands", "2", { "2" } },
        { "mode", "1", { "LINEAR PHASE", "FASE LINEAL" } },   // no choice is named by a number: the index
        { "mode", "0", { "ZERO LATENCY", "CERO LATENCIA" } },
        { "solo0", "on", { "On" } },
        { "mute1", "true", { "On" } },
        { "delta", "1", { "On" } },
    };

    for (auto& c : accepted)
    {
        SCOPED_TRACE (juce::String (c.id) + "=" + c.value);
        // --list prints the values after --set was applied, so what the plug-in made of the text
        // can be read back without rendering any audio.
        auto run = runRenderer ({ "--plugin", bundle.getFullPathName(), "--list", "--set",
                                  juce::String (c.id) + "=" + c.value });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // The second argument makes the search ignore case.
        EXPECT_TRUE (c.shown.contains (listedValue (run, c.id), true)) << run.output;
    }

    struct Refused { const char* assignment; const char* message; };
    for (auto c : { Refused { "cut1=15", "out of range" }, Refused { "cut1=25k", "out of range" },
                    Refused { "level2=12.5", "out of range" }, Refused { "out=-30", "out of range" },
                    Refused { "mix0=101", "out of range" }, Refused { "mix0=-1", "out of range" },
                    Refused { "bands=6", "out of range" }, Refused { "mode=2", "out of range" },
                    // Choices named by numbers take no indices: these are not the first and second choice.
                    Refused { "bands=0", "out of range for bands: it takes 2, 3, 4, 5" },
                    Refused { "bands=1", "out of range for bands: it takes 2, 3, 4, 5" },
                    Refused { "bands=4x", "not a value of bands" },
                    // A value is read whole or not at all: "1k5" is not 1 kHz.
                    Refused { "cut1=1k5", "not a number: \"5\" follows" },
                    Refused { "cut1=120 Hzz", "not a number" }, Refused { "level2=-3x", "not a number" },
                    Refused { "mix0=50 %%", "not a number" }, Refused { "cut1=2e", "not a number" },
                    Refused { "solo0=maybe", "not a value of" }, Refused { "cut1=low", "not a number" },
                    Refused { "cut0=100", "unknown parameter identifier" },
                    Refused { "level5=0", "unknown parameter identifier" } })
    {
        SCOPED_TRACE (c.assignment);
        // Nothing is rendered, so the non-zero exit comes from the assignment alone.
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
    // Gives null for a missing or malformed file. Callers assert that before they look inside.
    auto xml = juce::XmlDocument::parse (file);
    // A std::function because a lambda held by `auto` cannot call itself by name. It captures by
    // reference and must not outlive this call.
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

// Walks BANDS, BAND, SLOT and PLUGIN, matching bands and slots by their "index" attribute and not
// by their place in the file. The pointer belongs to `session` and is valid only as long as that
// document. A missing band, an empty slot or no BANDS at all gives null.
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
    // NaN equals nothing and is near nothing, so a parameter missing from the session cannot pass
    // for 0 in a comparison.
    return std::nan ("");
}

TEST_F (OskaveraRenderTest, PluginsInSlotsShapeTheBandTheyAreInAndAddTheirLatency)
{
    static constexpr int kLength = 8192;
    writeWav (file ("in.wav"), impulses (2, kLength, 1000));

    // The same input through the same soloed band without a plug-in. The band's filter shapes the
    // sound, so the cases are compared with this and not with the input.
    auto plain = renderWith ({}, "plain.wav", true);
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    const auto reference = readWav (file ("plain.wav")).samples;

    // Only band 0 is heard; OsvGain's gain is 2 x its value, 1 by default.
    struct Case { juce::StringArray session; float gain; int latency; const char* shown; };
    // Two gains in one band multiply: 0.5 in slot 7 and 1.5 in slot 3 give 0.75. A gain of 0.25 in
    // band 1 changes nothing, because only band 0 is heard; if it did, the plug-in would be in the
    // wrong band.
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
        auto run = renderWith (c.session, "out.wav", true);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (reportedLatency (run), c.latency) << run.output;
        EXPECT_TRUE (run.output.contains (c.shown)) << run.output;
        // A plug-in kept as a placeholder would pass the sound on, and the cases with gain 1 and
        // no latency could not tell. The message does.
        EXPECT_FALSE (run.output.contains ("cannot load")) << run.output;

        auto expected = reference;
        expected.applyGain (c.gain);
        // The latency is passed as the shift, so the 512 samples of delay are expected in the
        // output: these runs do not use --compensate.
        EXPECT_LT (maxDifference (readWav (file ("out.wav")).samples, expected, c.latency), 1.0e-6f);
    }
}

// A plug-in that cannot be loaded is no error for the run. The render finishes with exit code 0,
// the output names the reason, and the saved session keeps the slot's name, format and path so
// that the plug-in can come back later.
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
        // Removed so that the length check below sees the file of this run and not that of the
        // case before.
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
        // Cuts off a class name after the path: "OsvTwoClasses.vst3:OsvTwoC" is stored up to and
        // including ".vst3". Targets without a class name stay as they are.
        EXPECT_EQ (placeholder->getStringAttribute ("file"), c.target.upToLastOccurrenceOf (".vst3", true, true));
    }
}

TEST_F (OskaveraRenderTest, SavedSessionReloadsToTheSameStateAndABitIdenticalRender)
{
    writeWav (file ("in.wav"), impulses (2, 1 << 14, 1000));
    const auto in = file ("in.wav").getFullPathName();
    // The folder does not exist either. The full path must survive in the session, since the
    // second run has to name it from the saved state alone.
    const auto absent = file ("gone/Absent.vst3").getFullPathName();

    // A session with something of each kind: a loaded plug-in with a changed value, one with
    // latency, a missing one, and settings of OSKAVERA itself. Anything that is lost on the way
    // shows as a difference after the reload.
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
    // The 64 samples come from OsvLatency64 in band 2, which this run knows only from the state
    // file.
    EXPECT_EQ (reportedLatency (second), 64) << second.output;

    auto firstState = savedSession (file ("first.xml"));
    auto secondState = savedSession (file ("second.xml"));
    ASSERT_NE (firstState, nullptr);
    ASSERT_NE (secondState, nullptr);
    // With false as the second argument the order of the attributes counts too, so this is close
    // to a comparison of the texts. Only the scan times were taken out by savedSession().
    EXPECT_TRUE (firstState->isEquivalentTo (secondState.get(), false))
        << firstState->toString() << "\n----\n" << secondState->toString();
    // The documents could be equal because both lost the missing plug-in. This makes sure that the
    // first one holds it.
    EXPECT_NE (savedPlugin (*firstState, 1, 4), nullptr);

    const auto a = readWav (file ("first.wav")).samples;
    const auto b = readWav (file ("second.wav")).samples;
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    EXPECT_EQ (maxDifference (a, b), 0.0f);
    // Two silent files would also be identical, so the signal itself is checked.
    EXPECT_GT (a.getMagnitude (0, a.getNumSamples()), 0.1f);

    // Values given with --state apply on top of it, and --slot replaces what the state held there.
    auto third = runRenderer ({ "--plugin", bundle.getFullPathName(), "--in", in, "--out", file ("third.wav").getFullPathName(),
                                "--state", file ("first.xml").getFullPathName(), "--set", "level1=0",
                                "--slot", "2:1=" + plugin ("OsvGain"),
                                "--save-state", file ("third.xml").getFullPathName() });
    ASSERT_EQ (third.exitCode, 0) << third.output;
    // Replacing OsvLatency64 takes its 64 samples away. Any other result would mean that the old
    // plug-in is still in the slot.
    EXPECT_EQ (reportedLatency (third), 0) << third.output;
    auto thirdState = savedSession (file ("third.xml"));
    ASSERT_NE (thirdState, nullptr);
    EXPECT_EQ (savedPlugin (*thirdState, 2, 1)->getStringAttribute ("name"), "OsvGain");
    // The slot that was not mentioned keeps its plug-in's state text exactly, gain of 0.8
    // included.
    EXPECT_EQ (savedPlugin (*thirdState, 0, 0)->getStringAttribute ("state"),
               savedPlugin (*firstState, 0, 0)->getStringAttribute ("state"));
    EXPECT_EQ (savedParameter (*thirdState, "level1"), 0.0);
    // cut1 was not set again, so it must still have the 150 from the first run. The small
    // tolerance leaves room for rounding in the conversion to and from the stored value.
    EXPECT_NEAR (savedParameter (*thirdState, "cut1"), 150.0, 1.0e-3);
}

// The gains and switches given on the command line or held by a session once ramped in from their defaults over
// the whole first block, so that a render depended on --block from its first sample on and began with a muted band
// heard. Where MIX matters, a plug-in that changes the band (OsvGain at 0.5) sits in it.
TEST_F (OskaveraRenderTest, SettingsHoldFromTheFirstSampleAtEveryBlockSize)
{
    static constexpr int kLength = 20000;
    osvtest::Noise noise (3);
    juce::AudioBuffer<float> input (2, kLength);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kLength; ++i)
            input.setSample (ch, i, 0.5f * noise.next());
    writeWav (file ("in.wav"), input);
    const auto halfGain = [] (int band)
    {
        const auto cell = juce::String (band) + ":0";
        return juce::StringArray { "--slot", cell + "=" + plugin ("OsvGain"), "--set", cell + ":Gain=0.25" };
    };

    struct Case { juce::StringArray settings; juce::StringArray plugins; };
    const std::vector<Case> cases {
        { { "mute2=on" }, {} },
        { { "solo1=on" }, {} },
        { { "level2=-6" }, {} },
        { { "out=-6" }, {} },
        { { "delta=on" }, {} },    // a session never opens with a DELTA on: from the command line only
        { { "mix2=50" }, halfGain (2) },
        { { "bypass1=on" }, halfGain (1) },
        { { "bypass=on" }, halfGain (0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.settings.joinIntoString (" "));
        juce::StringArray commandLine (c.plugins);
        for (const auto& setting : c.settings)
            commandLine.addArray (juce::StringArray { "--set", setting });

        std::vector<juce::AudioBuffer<float>> renders;
        for (bool fromSession : { false, true })
            for (const char* block : { "64", "4096", "16384" })
            {
                juce::StringArray args { "--block", block };
                if (fromSession)
                    args.addArray (juce::StringArray { "--state", file ("session.xml").getFullPathName() });
                else
                    args.addArray (commandLine);
                if (! fromSession && juce::String (block) == "64")
                    args.addArray (juce::StringArray { "--save-state", file ("session.xml").getFullPathName() });

                const auto run = renderWith (args, "out.wav");
                ASSERT_EQ (run.exitCode, 0) << run.output;
                renders.push_back (readWav (file ("out.wav")).samples);
                ASSERT_EQ (renders.back().getNumSamples(), kLength);
            }

        const bool delta = c.settings[0].startsWith ("delta");
        for (size_t i = 1; i < renders.size(); ++i)
            EXPECT_LT (maxDifference (renders[i], renders[delta && i >= 3 ? 3 : 0]), 1.0e-6f)
                << (i >= 3 ? "from the session" : "from the command line") << ", block " << (i % 3 == 0 ? 64 : i % 3 == 1 ? 4096 : 16384);
    }
}

TEST_F (OskaveraRenderTest, SessionRequestsThatCannotBeMetGiveTheirMessagesAndNonZeroExit)
{
    writeWav (file ("in.wav"), impulses (2, 1000, 10));
    // Well begun but cut off inside an attribute, so it fails as XML, while other.xml is good XML
    // with the wrong root. The two must give different messages.
    file ("notxml.xml").replaceWithText ("<OSKAVERA><PARAM id=");
    file ("empty.xml").replaceWithText ("");
    file ("other.xml").replaceWithText ("<VST3PluginState/>");
    file ("folder.xml").createDirectory();
    // What JUCE's XML parser would loop on for ever, or recurse on until the stack runs out.
    file ("instruction.xml").replaceWithText ("<OSKAVERA><?x y?>text</OSKAVERA>");
    file ("deep.xml").replaceWithText ("<OSKAVERA>" + juce::String::repeatedString ("<a>", 200000)
                                       + juce::String::repeatedString ("</a>", 200000) + "</OSKAVERA>");
    // Opening a pipe for reading waits until someone writes to it, and nobody does here. The
    // renderer has to look at the kind of file before it opens it.
    ASSERT_EQ (::mkfifo (file ("pipe.xml").getFullPathName().toRawUTF8(), 0600), 0);
    {
        // Sparse: larger than any state, without the disk space.
        juce::FileOutputStream huge (file ("huge.xml"));
        // 65 << 20 is 68157440, just above the limit of 64 MB, which is 67108864 bytes. The one
        // byte written there gives the file its size.
        ASSERT_TRUE (huge.setPosition (65 << 20));
        huge.writeByte ('x');
    }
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
        { { "--state", file ("instruction.xml").getFullPathName() }, "cannot read state file" },
        { { "--state", file ("deep.xml").getFullPathName() }, "cannot read state file" },
        { { "--state", "/dev/zero" }, "is not a regular file" },
        { { "--state", file ("pipe.xml").getFullPathName() }, "is not a regular file" },
        { { "--state", file ("huge.xml").getFullPathName() }, "is larger than 64 MB" },
        { { "--state" }, "--state needs a value" },
        { { "--save-state", file ("nofolder/s.xml").getFullPathName() }, "folder for --save-state does not exist" },
        { { "--plugin", gain, "--slot", "0:0=" + gain }, "work with OSKAVERA only, and OsvGain is not OSKAVERA" },
        { { "--plugin", gain, "--save-state", file ("s.xml").getFullPathName() }, "work with OSKAVERA only" },
    };

    // Counted after all the state files were made. Some cases name a valid output or session path,
    // and neither may appear.
    auto filesBefore = dir.findChildFiles (juce::File::findFilesAndDirectories, false);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        // The case's options come last, so a second --plugin in them takes the place of OSKAVERA.
        // The last two cases rely on that.
        juce::StringArray args { "--plugin", osk, "--in", in, "--out", file ("out.wav").getFullPathName() };
        args.addArray (c.args);
        auto run = runRenderer (args);

        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (dir.findChildFiles (juce::File::findFilesAndDirectories, false).size(), filesBefore.size());
    }
}

// Some plug-ins load well and still cannot run in a band. The test checks that the reason is
// printed and the slot listed as a placeholder, and that the same fixture in a stereo band, or one
// that takes mono, is not called so.
TEST_F (OskaveraRenderTest, PluginsThatOskaveraCannotRunAreNamedWithTheReasonAndShownAsPlaceholders)
{
    writeWav (file ("stereo.wav"), impulses (2, 2048, 100));
    writeWav (file ("mono.wav"), impulses (1, 2048, 100));

    // `reason` is null where OSKAVERA runs the plug-in. Then the word "placeholder" must not
    // appear at all.
    struct Case { const char* input; const char* fixture; const char* reason; };
    for (auto c : { Case { "stereo.wav", "OsvInstrument", "OSKAVERA cannot run OsvInstrument: it has no audio input" },
                    Case { "mono.wav", "OsvStereoOnly", "OSKAVERA cannot run OsvStereoOnly: it refuses mono audio" },
                    Case { "stereo.wav", "OsvStereoOnly", nullptr },
                    Case { "mono.wav", "OsvGain", nullptr } })
    {
        SCOPED_TRACE (juce::String (c.fixture) + " with " + c.input);
        const auto in = file (c.input).getFullPathName();
        const auto placeholder = "band 2 slot 3  " + juce::String (c.fixture) + " (OSV Fixtures) "
                                 + plugin (c.fixture) + ", not loaded: placeholder";

        // Put there by --slot, and again from the saved session by --state.
        auto first = runRenderer ({ "--plugin", bundle.getFullPathName(), "--in", in, "--out", file ("out.wav").getFullPathName(),
                                    "--slot", "2:3=" + plugin (c.fixture), "--save-state", file ("s.xml").getFullPathName() });
        // Gets the plug-in from the session that the first run saved. The judgement must be the
        // same by this way, although no --slot is given.
        auto second = runRenderer ({ "--plugin", bundle.getFullPathName(), "--in", in, "--out", file ("out.wav").getFullPathName(),
                                     "--state", file ("s.xml").getFullPathName() });

        for (auto& run : { first, second })
        {
            ASSERT_EQ (run.exitCode, 0) << run.output;
            EXPECT_TRUE (run.output.contains ("band 2 slot 3  " + juce::String (c.fixture))) << run.output;

            if (c.reason != nullptr)
            {
                EXPECT_TRUE (run.output.contains (juce::String (c.reason) + "; band 2 slot 3 keeps it as a placeholder"))
                    << run.output;
                EXPECT_TRUE (run.output.contains (placeholder)) << run.output;
            }
            else
            {
                EXPECT_FALSE (run.output.contains ("placeholder")) << run.output;
            }
        }
    }
}

// An output path can name an input in other words: through a symbolic link, a hard link or a
// linked folder. Each case must be refused with both files unchanged and nothing new in the
// folder.
TEST_F (OskaveraRenderTest, OutputThatIsOneOfTheInputsIsRefusedBeforeAnythingIsWritten)
{
    writeWav (file ("in.wav"), impulses (2, 1000, 10));
    auto saved = runRenderer ({ "--plugin", bundle.getFullPathName(), "--in", file ("in.wav").getFullPathName(),
                                "--out", file ("first.wav").getFullPathName(), "--save-state",
                                file ("s.xml").getFullPathName() });
    ASSERT_EQ (saved.exitCode, 0) << saved.output;
    // link.wav is the link and in.wav its target; the cases use it both as output and as input.
    ASSERT_TRUE (file ("in.wav").createSymbolicLink (file ("link.wav"), true));
    // A hard link has a path of its own and points to nothing, so comparing or resolving paths
    // cannot find it. Only the identity of the file tells.
    ASSERT_EQ (::link (file ("in.wav").getFullPathName().toRawUTF8(), file ("hard.wav").getFullPathName().toRawUTF8()), 0);
    // Points back to the folder it is in. JUCE's deleteRecursively() does not follow links unless
    // asked, so TearDown() removes the link and not its target a second time.
    ASSERT_TRUE (dir.createSymbolicLink (file ("folder-link"), true));

    const auto in = file ("in.wav").getFullPathName();
    const auto state = file ("s.xml").getFullPathName();
    const auto other = file ("other.xml").getFullPathName();

    struct Case { juce::StringArray args; juce::String message; };
    const std::vector<Case> cases {
        { { "--in", in, "--out", in }, "--out " + in + " is the same file as --in" },
        { { "--in", in, "--out", file ("link.wav").getFullPathName() }, "is the same file as --in" },
        { { "--in", in, "--out", file ("hard.wav").getFullPathName() }, "is the same file as --in" },
        { { "--in", in, "--out", file ("folder-link/in.wav").getFullPathName() }, "is the same file as --in" },
        { { "--in", file ("link.wav").getFullPathName(), "--out", in }, "is the same file as --in" },
        { { "--in", in, "--out", file ("out.wav").getFullPathName(), "--save-state", in }, "--save-state " + in + " is the same file as --in" },
        { { "--in", in, "--state", state, "--out", state }, "is the same file as --state" },
        // Read whole before it would be written, but an output is never an input.
        { { "--in", in, "--out", file ("out.wav").getFullPathName(), "--state", state, "--save-state", state },
          "is the same file as --state" },
        { { "--in", in, "--out", other, "--save-state", other }, "is the same file as --save-state" },
    };

    // Whole contents, because a render over the input could leave a file of the same size.
    const auto inBytes = fileBytes (file ("in.wav"));
    const auto stateBytes = fileBytes (file ("s.xml"));
    // Counts the links as well, and does not search folders below, where folder-link would lead
    // back to the same entries.
    const auto filesBefore = dir.findChildFiles (juce::File::findFilesAndDirectories, false).size();

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        juce::StringArray args { "--plugin", bundle.getFullPathName() };
        args.addArray (c.args);
        auto run = runRenderer (args);

        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_TRUE (fileBytes (file ("in.wav")) == inBytes);
        EXPECT_TRUE (fileBytes (file ("s.xml")) == stateBytes);
        EXPECT_EQ (dir.findChildFiles (juce::File::findFilesAndDirectories, false).size(), filesBefore);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// LV2 plug-ins in OSKAVERA's slots

// An LV2 bundle in `folder` for the fixture's gain binary, with its audio ports grouped as stereo pairs (as real
// plug-ins group them) so that OSKAVERA can run it in a stereo band, and a port "shape" that the binary leaves
// alone (only kept in the state): an enumeration whose labels' values, 0, 1 and 10, are not evenly spread.
void writeStereoGainBundle (const juce::File& folder, const juce::File& binary)
{
    const auto bundle = folder.getChildFile ("OsvStereoGain.lv2");
    // An assertion here leaves only this function. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE, or they would go on with half a bundle.
    ASSERT_TRUE (bundle.createDirectory().wasOk());
    const juce::String prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
                                  "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                                  "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n";
    // The binary stays where it is and is named by an absolute file URL, so one build of it serves
    // two bundles with different port descriptions. rdfs:seeAlso sends the host to gain.ttl for
    // the details.
    ASSERT_TRUE (bundle.getChildFile ("manifest.ttl").replaceWithText (
        prefixes + "<urn:oskavera:fixture:OsvLv2Gain> a lv2:Plugin ; lv2:binary <" + juce::URL (binary).toString (false)
        + "> ; rdfs:seeAlso <gain.ttl> .\n"));

    juce::String ports;
    const char* const symbols[] { "in_l", "in_r", "out_l", "out_r" };
    // Ports 0 and 1 are inputs, 2 and 3 outputs, and the even one of each pair is the left
    // channel. The indices must match those of the binary, which knows its ports by number only.
    for (int i = 0; i < 4; ++i)
        ports << (i == 0 ? "" : " , ") << "[ a lv2:AudioPort , " << (i < 2 ? "lv2:InputPort" : "lv2:OutputPort")
              << " ; lv2:index " << i << " ; lv2:symbol \"" << symbols[i] << "\" ; lv2:name \"" << symbols[i]
              << "\" ; pg:group " << (i < 2 ? "<urn:osv-test:in>" : "<urn:osv-test:out>")
              << " ; lv2:designation " << (i % 2 == 0 ? "pg:left" : "pg:right") << " ]";
    // The control ports continue the numbering from 4 without a gap. "shape", "count" and "crisp"
    // each have a different relation between the numbers a user types and the steps a host shows.
    ports << " , [ a lv2:ControlPort , lv2:InputPort ; lv2:index 4 ; lv2:symbol \"gain\" ; lv2:name \"Gain\" ;"
             " lv2:default 1.0 ; lv2:minimum 0.0 ; lv2:maximum 4.0 ]"
             " , [ a lv2:ControlPort , lv2:InputPort ; lv2:index 5 ; lv2:symbol \"shape\" ; lv2:name \"Shape\" ;"
             " lv2:portProperty lv2:enumeration ; lv2:default 0 ; lv2:minimum 0 ; lv2:maximum 10 ;"
             " lv2:scalePoint [ rdfs:label \"flat\" ; rdf:value 0 ] , [ rdfs:label \"soft\" ; rdf:value 1 ] ,"
             " [ rdfs:label \"hard\" ; rdf:value 10 ] ]"
             // An integer port, whose steps JUCE shows rounded down, and an enumeration whose labels hold digits.
             " , [ a lv2:ControlPort , lv2:InputPort ; lv2:index 6 ; lv2:symbol \"count\" ; lv2:name \"Count\" ;"
             " lv2:portProperty lv2:integer ; lv2:default 15 ; lv2:minimum 0 ; lv2:maximum 20 ]"
             " , [ a lv2:ControlPort , lv2:InputPort ; lv2:index 7 ; lv2:symbol \"crisp\" ; lv2:name \"Crisp\" ;"
             " lv2:portProperty lv2:enumeration ; lv2:default 0 ; lv2:minimum 0 ; lv2:maximum 3 ;"
             " lv2:scalePoint [ rdfs:label \"x1\" ; rdf:value 0 ] , [ rdfs:label \"x2\" ; rdf:value 1 ] ,"
             " [ rdfs:label \"x4\" ; rdf:value 2 ] , [ rdfs:label \"x8\" ; rdf:value 3 ] ]";
    // Declares the two groups that the audio ports refer to. Their type, pg:StereoGroup, is what
    // gives the left and right designations their meaning.
    ASSERT_TRUE (bundle.getChildFile ("gain.ttl").replaceWithText (
        prefixes + "<urn:osv-test:in> a pg:StereoGroup , pg:InputGroup ; lv2:symbol \"in\" .\n"
        "<urn:osv-test:out> a pg:StereoGroup , pg:OutputGroup ; lv2:symbol \"out\" .\n"
        "<urn:oskavera:fixture:OsvLv2Gain> a lv2:Plugin ; doap:name \"OsvLv2Gain\" ;"
        " doap:maintainer [ foaf:name \"OSKAVERA fixtures\" ] ; lv2:port " + ports + " .\n"));
}

// LV2_PATH for the renderers started meanwhile, unset for an empty folder; the test's own value is put back after.
class ScopedLv2Path
{
public:
    // The variable is changed in this process, and child processes started afterwards inherit it.
    // Renderers that already run are not affected.
    explicit ScopedLv2Path (const juce::File& folder)
    {
        // Kept as a copy, because the pointer from getenv() may no longer be valid once setenv()
        // or unsetenv() has been called.
        if (const auto* value = std::getenv (kName))
            previous = value;
        if (folder != juce::File())
            ::setenv (kName, folder.getFullPathName().toRawUTF8(), 1);
        else
            ::unsetenv (kName);
    }

    // Runs when a failed assertion leaves the test as well, so no later test sees the folder of
    // this one.
    ~ScopedLv2Path()
    {
        if (previous.has_value())
            ::setenv (kName, previous->c_str(), 1);
        else
            ::unsetenv (kName);
    }

private:
    static constexpr const char* kName = "LV2_PATH";
    // Empty when the variable was not set, which is not the same as set to an empty text; each is
    // restored as it was.
    std::optional<std::string> previous;
};

// Checks first that LV2_PATH decides whether a plug-in is found. Then, with it found, checks how
// typed texts and numbers reach its control ports, by reading the values from the saved plug-in
// state.
TEST_F (OskaveraRenderTest, Lv2PluginsAreFoundInTheFoldersOfLv2PathWhenItIsSet)
{
    static constexpr int kLength = 8192;
    static const juce::String kUri = "urn:oskavera:fixture:OsvLv2Gain";
    // A folder that only LV2_PATH names.
    const auto lv2Folder = file ("lv2");
    ASSERT_TRUE (lv2Folder.createDirectory().wasOk());
    ASSERT_NO_FATAL_FAILURE (writeStereoGainBundle (lv2Folder, osvtest::fixture ("OsvGain").getParentDirectory()
                                                                   .getChildFile ("lv2/OsvLv2Gain.lv2/OsvLv2Gain.so")));
    writeWav (file ("in.wav"), impulses (2, kLength, 1000));

    // Made before LV2_PATH is touched. No plug-in is involved, so it serves both cases.
    auto plain = renderWith ({}, "plain.wav", true);
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    const auto reference = readWav (file ("plain.wav")).samples;

    struct Case { bool withPath; juce::StringArray session; float gain; const char* shown; };
    const std::vector<Case> cases {
        { true, { "--slot", "0:0=lv2:" + kUri, "--set", "0:0:gain=0.5" }, 0.5f,
          "band 0 slot 0  OsvLv2Gain (OSKAVERA fixtures) urn:oskavera:fixture:OsvLv2Gain" },
        { false, { "--slot", "0:0=lv2:" + kUri }, 1.0f,
          "cannot load OsvLv2Gain: no LV2 plug-in with the URI urn:oskavera:fixture:OsvLv2Gain in " },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.withPath ? "LV2_PATH set" : "LV2_PATH not set");
        // Lives for one round of the loop, so each case starts from the test's own setting.
        const ScopedLv2Path path (c.withPath ? lv2Folder : juce::File());
        auto run = renderWith (c.session, "out.wav", true);

        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains (c.shown)) << run.output;
        // The placeholder must appear exactly when the folder is not named. In that case the sound
        // passes unchanged, hence the gain of 1.
        EXPECT_EQ (run.output.contains ("placeholder"), ! c.withPath) << run.output;
        auto expected = reference;
        expected.applyGain (c.gain);
        EXPECT_LT (maxDifference (readWav (file ("out.wav")).samples, expected), 1.0e-6f);
    }

    // The label's own value, 1, reached the port (not 5, the middle one of three even steps over 0 ... 10).
    const ScopedLv2Path path (lv2Folder);
    auto saved = renderWith ({ "--slot", "0:0=lv2:" + kUri, "--set", "0:0:Shape=soft",
                               "--save-state", file ("s.xml").getFullPathName() }, "out.wav", true);
    ASSERT_EQ (saved.exitCode, 0) << saved.output;
    EXPECT_TRUE (saved.output.contains ("0:0:Shape = soft")) << saved.output;
    auto session = savedSession (file ("s.xml"));
    ASSERT_NE (session, nullptr);
    ASSERT_NE (savedPlugin (*session, 0, 0), nullptr);
    juce::MemoryBlock state;
    // The session keeps a plug-in's state as base64; for LV2 the decoded bytes are text, which can
    // be searched for a port's symbol.
    ASSERT_TRUE (state.fromBase64Encoding (savedPlugin (*session, 0, 0)->getStringAttribute ("state")));
    const auto stateText = state.toString();
    // Goes to the quoted symbol first and then to the next "value", so the number belongs to this
    // port as long as the value follows the symbol in the text.
    const auto shapeValue = stateText.fromFirstOccurrenceOf ("\"shape\"", false, false)
                                     .fromFirstOccurrenceOf ("value", false, false).trim();
    // "1.0" at the start tells 1 from 10, which would begin with "10".
    EXPECT_TRUE (shapeValue.startsWith ("1.0")) << stateText;

    // Numbers inside a port's own range are taken by value, whatever its step texts or labels show; a message
    // says "out of range" only for numbers outside it.
    struct Value { const char* set; const char* symbol; const char* stored; };
    // "Crisp=x2" must store 1, the value behind that label, and not the 2 that is written in it.
    // "Crisp=3" has no label of that text and is taken as the port's number 3, the value of "x8".
    for (auto v : { Value { "Count=8", "count", "8.0" }, Value { "Count=15", "count", "15.0" },
                    Value { "Count=7", "count", "7.0" }, Value { "Crisp=3", "crisp", "3.0" },
                    Value { "Crisp=x2", "crisp", "1.0" } })
    {
        SCOPED_TRACE (v.set);
        auto run = renderWith ({ "--slot", "0:0=lv2:" + kUri, "--set", juce::String ("0:0:") + v.set,
                                 "--save-state", file ("v.xml").getFullPathName() }, "out.wav", true);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        auto valueSession = savedSession (file ("v.xml"));
        ASSERT_NE (valueSession, nullptr);
        juce::MemoryBlock valueState;
        ASSERT_TRUE (valueState.fromBase64Encoding (savedPlugin (*valueSession, 0, 0)->getStringAttribute ("state")));
        // The quotes belong to the search, so that a symbol is not found inside a longer word.
        const auto stored = valueState.toString().fromFirstOccurrenceOf ("\"" + juce::String (v.symbol) + "\"", false, false)
                                                .fromFirstOccurrenceOf ("value", false, false).trim();
        EXPECT_TRUE (stored.startsWith (v.stored)) << valueState.toString();
    }

    struct Refused { const char* set; const char* message; };
    // The upper ends are 20 and 3, so 21 and 4 are the first whole numbers outside. "x3" looks
    // like a label but is none, and must not be called out of range.
    for (auto r : { Refused { "Count=21", "is out of range for 0:0:Count: it takes 0 to 20" },
                    Refused { "Crisp=4", "is out of range for 0:0:Crisp: it takes x1, x2, x4, x8 (or a number from 0 to 3)" },
                    Refused { "Crisp=x3", "is not a value of 0:0:Crisp" } })
    {
        SCOPED_TRACE (r.set);
        auto run = renderWith ({ "--slot", "0:0=lv2:" + kUri, "--set", juce::String ("0:0:") + r.set }, "out.wav", true);
        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains (r.message)) << run.output;
    }
}

// The summary once called an LV2 plug-in whose ports name no channels a placeholder while OSKAVERA ran it:
// the renderer judged with a rule of its own, on a throwaway instance. It now reports what OSKAVERA says.
TEST_F (OskaveraRenderTest, ThePlaceholdersNamedAreExactlyThePluginsOskaveraDoesNotRun)
{
    static constexpr int kLength = 8192;
    static const juce::String kUri = "urn:oskavera:fixture:OsvLv2Gain";
    // The fixture's four audio ports carry no channel names: a stereo band takes them in order.
    const ScopedLv2Path path (juce::File (OSV_FIXTURE_DIR).getChildFile ("lv2"));

    // The same plug-in in a stereo and in a mono band: it runs in the first and is refused in the
    // second. The input is written again with the matching number of channels.
    for (int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels == 2 ? "stereo" : "mono");
        writeWav (file ("in.wav"), impulses (channels, kLength, 1000));
        auto plain = renderWith ({}, "plain.wav", true);
        ASSERT_EQ (plain.exitCode, 0) << plain.output;
        auto run = renderWith ({ "--slot", "0:0=lv2:" + kUri, "--set", "0:0:gain=0.5" }, "out.wav", true);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        // In mono the placeholder passes the band on, so the plain render is expected as it is. In
        // stereo the gain of 0.5 must be heard. Text and sound are checked in the same run, so
        // they cannot contradict each other.
        auto expected = readWav (file ("plain.wav")).samples;
        if (channels == 2)
        {
            EXPECT_FALSE (run.output.contains ("placeholder")) << run.output;
            expected.applyGain (0.5f);
        }
        else
        {
            EXPECT_TRUE (run.output.contains ("OSKAVERA cannot run OsvLv2Gain: it refuses mono audio; band 0 slot 0 "
                                              "keeps it as a placeholder")) << run.output;
            EXPECT_TRUE (run.output.contains ("band 0 slot 0  OsvLv2Gain (OSKAVERA fixtures) " + kUri
                                              + ", not loaded: placeholder")) << run.output;
        }
        EXPECT_LT (maxDifference (readWav (file ("out.wav")).samples, expected), 1.0e-6f);
    }
}

// Debian's LSP plug-ins, found in the system's LV2 folder

// LSP plug-ins run in 32-bit float. A plug-in that leaves the sound alone changes a sample by at most a few ulps
// (its gains computed as 0.99999994 rather than 1, its filters' round-off), about 1e-7 of the signal each; the
// bound allows a hundred of those. A change of 0.001 dB, far below anything audible or any setting, is 1.2e-4 of
// the signal: twelve times this bound.
static constexpr float kNullTolerance = 1.0e-5f;   // relative to the input's peak

// Adds to the OSKAVERA tests what the LSP plug-ins need: a check that they are installed, their
// URIs, and a noise input.
class Lv2RenderTest : public OskaveraRenderTest
{
protected:
    void SetUp() override
    {
        OskaveraRenderTest::SetUp();
        // GTEST_SKIP in the base class returns from that SetUp() only. Without this check the code
        // would go on and could report a second, misleading reason.
        if (IsSkipped())
            return;
        if (! juce::File ("/usr/lib/lv2/lsp-plugins.lv2/manifest.ttl").existsAsFile())
            GTEST_SKIP() << "Debian's lsp-plugins-lv2 is not installed (scripts/deps.sh installs it)";
    }

    static juce::String lsp (const juce::String& name) { return "lv2:http://lsp-plug.in/plugins/lv2/" + name; }

    // Seeded white noise at `peak`, the same on every run, after a lead-in of silence, so that the comparisons here
    // are about the plug-ins alone, whatever any of them does in its first moments.
    void writeNoise (int channels, int length, float peak)
    {
        // `length` has to be larger than this, or the file is silent. The silence is 85 ms at 48
        // kHz.
        static constexpr int kLeadIn = 4096;
        // One generator fills the channels one after the other, so left and right get different
        // noise, and a swap of channels would show.
        osvtest::Noise noise (7);
        juce::AudioBuffer<float> input (channels, length);
        input.clear();
        for (int ch = 0; ch < channels; ++ch)
            for (int i = kLeadIn; i < length; ++i)
                input.setSample (ch, i, peak * noise.next());
        // Written in 32-bit float, so noise at a peak of 0.01 is not roughened by integer steps
        // that would exceed the tolerance of the comparisons.
        writeWav (file ("in.wav"), input);
    }
};

// RMS level in dB of a stretch of one channel.
float levelDb (const juce::AudioBuffer<float>& samples, int channel, int start, int length)
{
    // Silence reads -200 dB instead of minus infinity, so differences of two levels stay finite.
    return juce::Decibels::gainToDecibels (samples.getRMSLevel (channel, start, length), -200.0f);
}

// Puts a plug-in with neutral settings into one band and subtracts the render without it. What
// remains must be round-off only. This is repeated for two plug-ins, both crossover modes, and
// stereo and mono.
TEST_F (Lv2RenderTest, NeutralEqualizerAndCompressorNullAgainstTheInputInBothModesAndChannelCounts)
{
    static constexpr int kLength = 1 << 15;
    // -40 dBFS: far below the compressor's default knee, which starts at -18 dBFS.
    static constexpr float kPeak = 0.01f;
    // Printed also when the test passes, so the log shows how near the differences are to the
    // bound. For this peak the bound is 1.0e-7.
    std::cout << "null tolerance: " << kNullTolerance * kPeak << " (" << kNullTolerance << " of the input's peak)"
              << std::endl;

    // The equalizer's filters are all off by default; the mono variants run in a mono band.
    struct Case { int channels; const char* plugins[2]; const char* names[2]; };
    for (auto& c : { Case { 2, { "para_equalizer_x16_stereo", "compressor_stereo" },
                            { "LSP Parametric Equalizer x16 Stereo", "LSP Compressor Stereo" } },
                     Case { 1, { "para_equalizer_x16_mono", "compressor_mono" },
                            { "LSP Parametric Equalizer x16 Mono", "LSP Compressor Mono" } } })
    {
        writeNoise (c.channels, kLength, kPeak);

        for (auto mode : { "0", "1" })
        {
            // The reference goes through the same crossovers in the same mode. In mode 0 these
            // turn the phase, so a comparison with the input would measure them and not the
            // plug-in.
            auto reference = renderWith ({ "--set", juce::String ("mode=") + mode, "--compensate" }, "reference.wav");
            ASSERT_EQ (reference.exitCode, 0) << reference.output;
            const auto expected = readWav (file ("reference.wav")).samples;

            for (int p = 0; p < 2; ++p)
            {
                SCOPED_TRACE (juce::String (c.plugins[p]) + ", mode " + mode);
                auto run = renderWith ({ "--set", juce::String ("mode=") + mode, "--compensate", "--slot",
                                         "1:0=" + lsp (c.plugins[p]) }, "out.wav");
                ASSERT_EQ (run.exitCode, 0) << run.output;
                EXPECT_TRUE (run.output.contains ("band 1 slot 0  " + juce::String (c.names[p])
                                                  + " (LSP LV2) http://lsp-plug.in/plugins/lv2/" + c.plugins[p]))
                    << run.output;
                EXPECT_FALSE (run.output.contains ("placeholder")) << run.output;
                // Neither plug-in may add latency with these settings; if one did, --compensate
                // would hide it from the comparison of samples.
                EXPECT_EQ (reportedLatency (run), reportedLatency (reference)) << run.output;

                const auto out = readWav (file ("out.wav")).samples;
                ASSERT_EQ (out.getNumChannels(), c.channels);
                ASSERT_EQ (out.getNumSamples(), expected.getNumSamples());
                const auto difference = maxDifference (out, expected);
                std::cout << c.plugins[p] << ", mode " << mode << ": largest difference " << difference << std::endl;
                EXPECT_LE (difference, kNullTolerance * kPeak);
                // Makes sure that there is sound in the output: a peak above 0.005 where the noise
                // reaches about 0.01. Two silent files would null perfectly.
                EXPECT_GT (out.getMagnitude (0, kLength), 0.5f * kPeak);
            }
        }
    }
}

TEST_F (Lv2RenderTest, LookAheadLimitersLatencyIsReportedAndCompensated)
{
    static constexpr int kLength = 1 << 15;
    // 20 dB below the limiter's default threshold (0 dBFS): it only delays.
    static constexpr float kPeak = 0.1f;
    // The limiter's default look-ahead, 5 ms at 48 kHz.
    static constexpr int kLookAhead = 240;
    writeNoise (2, kLength, kPeak);

    for (auto mode : { "0", "1" })
    {
        SCOPED_TRACE (juce::String ("mode ") + mode);
        auto reference = renderWith ({ "--set", juce::String ("mode=") + mode, "--compensate" }, "reference.wav");
        ASSERT_EQ (reference.exitCode, 0) << reference.output;

        auto run = renderWith ({ "--set", juce::String ("mode=") + mode, "--compensate", "--slot",
                                 "2:3=" + lsp ("limiter_stereo") }, "out.wav");
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // The latencies of the mode and the plug-in add up. In mode 1, with 9216 samples for the
        // linear-phase filters, the sum is 9456.
        EXPECT_EQ (reportedLatency (run), reportedLatency (reference) + kLookAhead) << run.output;

        const auto out = readWav (file ("out.wav")).samples;
        // Both renders are compensated by their own latency, so they line up without a shift. One
        // sample too many or too few would give a difference of the order of the noise itself.
        const auto difference = maxDifference (out, readWav (file ("reference.wav")).samples);
        std::cout << "limiter_stereo, mode " << mode << ": largest difference " << difference << std::endl;
        EXPECT_LE (difference, kNullTolerance * kPeak);
    }
}

// Boosts a tone with a bell filter at its own frequency and measures the level against the same
// render without the plug-in. Further cases switch the plug-in off and on through its enable port,
// by symbol and by JUCE's name, which have opposite senses.
TEST_F (Lv2RenderTest, ParametersSetBySymbolOrNameChangeTheSoundAsThePluginSays)
{
    static constexpr int kLength = 1 << 15;
    static constexpr double kFrequency = 1000.0;
    static constexpr float kAmplitude = 0.1f;
    static constexpr int kSettled = 1 << 13;   // past the filters' and the enable switch's transitions
    const auto tone = osvtest::sine (kLength, kFrequency, kRate, kAmplitude);
    juce::AudioBuffer<float> input (2, kLength);
    for (int ch = 0; ch < 2; ++ch)
        input.copyFrom (ch, 0, tone.data(), kLength);
    writeWav (file ("in.wav"), input);

    // Two bands split at 100 Hz; the tone is in band 1. Band gains of LSP's equalizer are gain factors:
    // 1.99526 is +6 dB. The filter's type goes by its name and its label, the rest by port symbol and id.
    const juce::StringArray split { "--set", "bands=2", "--set", "cut1=100" };
    // The bell sits at 1 kHz, right on the tone, so its full gain is heard: 20 log10 (1.99526) is
    // 6.0 dB. The identifiers deliberately mix names, symbols and the "sym:" form.
    const juce::StringArray boost { "--slot", "1:0=" + lsp ("para_equalizer_x16_stereo"),
                                    "--set", "1:0:Filter type 0=Bell", "--set", "1:0:f_0=1k",
                                    "--set", "1:0:sym:q_0=1", "--set", "1:0:g_0=1.99526" };

    auto reference = renderWith (split, "reference.wav");
    ASSERT_EQ (reference.exitCode, 0) << reference.output;
    const auto plain = readWav (file ("reference.wav")).samples;

    // The enable port is JUCE's inverted "Bypass": by its symbol it takes the port's own value.
    struct Case { juce::StringArray extra; float gainDb; const char* shown; };
    // "enabled=off" and "Bypass=on" say the same thing and must both give 0 dB. The last case
    // shows that 1 on the symbol means running, although it is 0 on "Bypass".
    for (auto& c : { Case { {}, 6.0f, "1:0:g_0 = 1.99526" },
                     Case { { "--set", "1:0:enabled=off" }, 0.0f, "1:0:enabled = Off" },
                     Case { { "--set", "1:0:Bypass=on" }, 0.0f, "1:0:Bypass = On" },
                     Case { { "--set", "1:0:enabled=1" }, 6.0f, "1:0:enabled = On" } })
    {
        SCOPED_TRACE (c.extra.joinIntoString (" "));
        auto session = split;
        session.addArray (boost);
        // After the boost, so the slot is filled and the filter set in all four cases, and only
        // the switch differs.
        session.addArray (c.extra);
        auto run = renderWith (session, "out.wav");
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains (c.shown)) << run.output;
        EXPECT_TRUE (run.output.contains ("1:0:Filter type 0 = Bell")) << run.output;

        const auto out = readWav (file ("out.wav")).samples;
        // The start is left out of both levels. Taking the difference removes what the crossover
        // does to the tone, and the 0.5 dB allow for the filter's exact shape.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (levelDb (out, ch, kSettled, kLength - kSettled) - levelDb (plain, ch, kSettled, kLength - kSettled),
                         c.gainDb, 0.5f) << "channel " << ch;
    }
}

// Debian's LV2 plug-ins of other shapes than the band's, and one that JUCE cannot wire. The input's right channel
// is its left upside down, so the mean of the two is silence.
TEST_F (Lv2RenderTest, PluginsOfEveryChannelShapeRunInABandAndCvPortsAreRefused)
{
    if (! juce::File ("/usr/lib/lv2/amp-swh.lv2").isDirectory() || ! juce::File ("/usr/lib/lv2/fomp.lv2").isDirectory())
        GTEST_SKIP() << "Debian's swh-lv2 and fomp are not installed (scripts/deps.sh installs them)";

    static constexpr int kLength = 1 << 14;
    static constexpr int kSettled = 1 << 12;
    const auto tone = osvtest::sine (kLength, 1000.0, kRate, 0.1f);
    juce::AudioBuffer<float> input (2, kLength);
    input.copyFrom (0, 0, tone.data(), kLength);
    // Copied with a gain of -1. A plug-in that mixes both channels to mono hears nothing, while
    // one that treats them apart or hears only one of them still has the full tone.
    input.copyFrom (1, 0, tone.data(), kLength, -1.0f);
    writeWav (file ("in.wav"), input);

    // Two bands split at 100 Hz; the tone is in band 1, which alone is heard.
    const juce::StringArray split { "--set", "bands=2", "--set", "cut1=100", "--set", "solo1=on" };
    auto reference = renderWith (split, "reference.wav");
    ASSERT_EQ (reference.exitCode, 0) << reference.output;
    const auto plain = readWav (file ("reference.wav")).samples;
    // Measured on the left only. The right channel has the same level, being the same tone with
    // its sign turned, so the number serves for both.
    const float plainDb = levelDb (plain, 0, kSettled, kLength - kSettled);

    struct Case
    {
        const char* what;
        juce::StringArray session;
        float leftDb, rightDb;  // level against the plain band; -100: silent
        const char* refusal;
    };
    // The expected levels follow from the inverted right channel. The amplifier at -6 must lower
    // both sides, which needs the value in both of its instances. The mono delay gets the mean,
    // which is silence. The refused phaser leaves a placeholder that passes the band on at 0 dB.
    const Case cases[] = {
        { "swh's mono amplifier runs once per channel, its gain in both instances",
          { "--slot", "1:0=lv2:http://plugin.org.uk/swh-plugins/amp", "--set", "1:0:gain=-6" }, -6.0f, -6.0f, nullptr },
        { "LSP's one-in/two-out delay hears the mean of left and right",
          { "--slot", "1:0=" + lsp ("slap_delay_mono") }, -100.0f, -100.0f, nullptr },
        { "LSP's sidechain compressor runs with its sidechain fed silence",
          { "--slot", "1:0=" + lsp ("sc_compressor_stereo") }, 0.0f, 0.0f, nullptr },
        { "fomp's phaser has CV ports, which JUCE connects to nothing",
          { "--slot", "1:0=lv2:http://drobilla.net/plugins/fomp/cs_phaser1" }, 0.0f, 0.0f,
          "OSKAVERA cannot run CS Phaser 1: it has ports that OSKAVERA cannot connect" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto session = split;
        session.addArray (c.session);
        auto run = renderWith (session, "out.wav");
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // Only the case with a refusal may show a placeholder; for the others the word means that
        // OSKAVERA did not run the plug-in.
        EXPECT_EQ (run.output.contains ("placeholder"), c.refusal != nullptr) << run.output;
        if (c.refusal != nullptr)
            EXPECT_TRUE (run.output.contains (c.refusal)) << run.output;

        const auto out = readWav (file ("out.wav")).samples;
        const float expected[] = { c.leftDb, c.rightDb };
        for (int ch = 0; ch < 2; ++ch)
        {
            const float db = levelDb (out, ch, kSettled, kLength - kSettled) - plainDb;
            // A sine of amplitude 0.1 has an RMS level of about -23 dB, and silence reads -200.
            // The difference is then about -177 dB, well under the -100 that is asked for.
            if (expected[ch] <= -100.0f)
                EXPECT_LT (db, -100.0f) << "channel " << ch;
            else
                EXPECT_NEAR (db, expected[ch], 0.5f) << "channel " << ch;
        }
    }
}

// Checks the saved state of a real LV2 plug-in twice over: reloaded, it must give the same
// samples, and with the plug-in gone it must come back from a further save without a change.
TEST_F (Lv2RenderTest, SavedSessionRendersBitIdenticallyAndAMissingPluginKeepsItsStateByteForByte)
{
    static constexpr int kLength = 1 << 14;
    writeNoise (2, kLength, 0.5f);

    // A compressor that works on this input's upper band (threshold -26 dB, ratio 8), so its settings are heard.
    auto first = renderWith ({ "--slot", "1:0=" + lsp ("compressor_stereo"), "--set", "1:0:al=0.05",
                               "--set", "1:0:Ratio=8", "--set", "bands=2",
                               "--save-state", file ("first.xml").getFullPathName() }, "first.wav");
    ASSERT_EQ (first.exitCode, 0) << first.output;
    auto second = renderWith ({ "--state", file ("first.xml").getFullPathName(),
                                "--save-state", file ("second.xml").getFullPathName() }, "second.wav");
    ASSERT_EQ (second.exitCode, 0) << second.output;
    // The render without any plug-in but with the same two bands. It shows both that the
    // compressor does something and, later, that the placeholder does nothing.
    auto plain = renderWith ({ "--set", "bands=2" }, "plain.wav");
    ASSERT_EQ (plain.exitCode, 0) << plain.output;

    const auto a = readWav (file ("first.wav")).samples;
    EXPECT_EQ (maxDifference (a, readWav (file ("second.wav")).samples), 0.0f);
    // If the compressor left the sound alone, losing its settings would go unnoticed and the
    // comparison above would prove little.
    EXPECT_GT (maxDifference (a, readWav (file ("plain.wav")).samples), 0.01f);

    auto firstState = savedSession (file ("first.xml"));
    auto secondState = savedSession (file ("second.xml"));
    ASSERT_NE (firstState, nullptr);
    ASSERT_NE (secondState, nullptr);
    EXPECT_TRUE (firstState->isEquivalentTo (secondState.get(), false))
        << firstState->toString() << "\n----\n" << secondState->toString();
    const auto* saved = savedPlugin (*firstState, 1, 0);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute ("format"), "LV2");
    EXPECT_EQ (saved->getStringAttribute ("file"), "http://lsp-plug.in/plugins/lv2/compressor_stereo");

    // The same session with the plug-in gone: a placeholder, named with its URI, whose state goes back unchanged.
    static const juce::String kGone = "http://example.org/osv-tests/gone";
    // Replaces the URI in the text of the session, which makes a plug-in that cannot be found
    // without removing one from the system. The plug-in's own state is base64, where this text
    // does not occur in readable form, so it stays as it was.
    file ("gone.xml").replaceWithText (file ("first.xml").loadFileAsString()
                                           .replace ("http://lsp-plug.in/plugins/lv2/compressor_stereo", kGone));
    auto third = renderWith ({ "--state", file ("gone.xml").getFullPathName(),
                               "--save-state", file ("third.xml").getFullPathName() }, "third.wav");
    ASSERT_EQ (third.exitCode, 0) << third.output;
    EXPECT_TRUE (third.output.contains ("cannot load LSP Compressor Stereo: no LV2 plug-in with the URI " + kGone))
        << third.output;
    EXPECT_TRUE (third.output.contains ("band 1 slot 0  LSP Compressor Stereo (LSP LV2) " + kGone
                                        + ", not loaded: placeholder")) << third.output;
    auto thirdState = savedSession (file ("third.xml"));
    ASSERT_NE (thirdState, nullptr);
    ASSERT_NE (savedPlugin (*thirdState, 1, 0), nullptr);
    // Compared as base64 text with the very first session. The state went through the renderer
    // without any plug-in to interpret it, so it has to be carried along as it is.
    EXPECT_EQ (savedPlugin (*thirdState, 1, 0)->getStringAttribute ("state"), saved->getStringAttribute ("state"));
    // Exactly 0: a placeholder passes the band's samples on without touching them.
    EXPECT_EQ (maxDifference (readWav (file ("third.wav")).samples, readWav (file ("plain.wav")).samples), 0.0f);
}

TEST_F (Lv2RenderTest, RequestsThatCannotBeMetGiveTheirMessages)
{
    writeWav (file ("in.wav"), impulses (2, 1000, 10));
    const auto compressor = "0:0=" + lsp ("compressor_stereo");

    // A URI that names no installed plug-in is kept as a placeholder, and the render goes on.
    static const juce::String kAbsent = "http://example.org/osv-tests/absent";
    // The URI is all there is to go by for a plug-in that is not installed, so the name shown is
    // its last part, "absent".
    auto absent = renderWith ({ "--slot", "3:6=lv2:" + kAbsent, "--save-state", file ("s.xml").getFullPathName() },
                              "out.wav");
    ASSERT_EQ (absent.exitCode, 0) << absent.output;
    EXPECT_TRUE (absent.output.contains ("cannot load absent: no LV2 plug-in with the URI " + kAbsent + " in "))
        << absent.output;
    EXPECT_TRUE (absent.output.contains ("band 3 slot 6  absent " + kAbsent + ", not loaded: placeholder"))
        << absent.output;
    auto saved = savedSession (file ("s.xml"));
    ASSERT_NE (saved, nullptr);
    ASSERT_NE (savedPlugin (*saved, 3, 6), nullptr);
    // The placeholder keeps the format along with the URI. Without it a reload could not tell the
    // URI from the path of a VST3 bundle.
    EXPECT_EQ (savedPlugin (*saved, 3, 6)->getStringAttribute ("format"), "LV2");
    EXPECT_EQ (savedPlugin (*saved, 3, 6)->getStringAttribute ("file"), kAbsent);

    struct Case { juce::StringArray args; const char* message; };
    // The first three fail on the form of the request, the fourth on the band number. The rest get
    // as far as the slot and fail on what it holds: an unknown symbol, a number beyond the port's
    // range, a unit the port does not have, an unknown label, and a placeholder without
    // parameters.
    const std::vector<Case> cases {
        { { "--slot", "0:0=lv2:" }, "--slot needs BAND:SLOT=PATH.vst3[:NAME] or BAND:SLOT=lv2:URI" },
        { { "--slot", "0:0=lv2:compressor_stereo" }, "an LV2 plug-in is named by its URI" },
        { { "--slot", "0:0=lv2:http://lsp-plug.in/plugins/lv2/compressor stereo" }, "named by its URI" },
        { { "--slot", "5:0=" + lsp ("compressor_stereo") }, "--slot band must be 0 to 4, got 5" },
        { { "--slot", compressor, "--set", "0:0:nosuch=1" },
          "unknown parameter identifier \"nosuch\" for LSP Compressor Stereo in band 0 slot 0" },
        { { "--slot", compressor, "--set", "0:0:cr=101" }, "out of range for 0:0:cr: it takes 1 to 100" },
        { { "--slot", compressor, "--set", "0:0:cr=8 dB" }, "is not a number" },
        { { "--slot", compressor, "--set", "0:0:cm=sideways" }, "not a value of 0:0:cm" },
        { { "--slot", "0:0=lv2:" + kAbsent, "--set", "0:0:cr=2" }, "cannot set parameters of absent in band 0 slot 0" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        auto run = renderWith (c.args, "out.wav");
        // A value for a placeholder is an error, although the placeholder alone is not: the run
        // above with a missing plug-in ended with 0.
        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
    }
}
} // namespace
