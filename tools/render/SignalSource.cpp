#include "SignalSource.h"

#include "FileChecks.h"

#include <cmath>

namespace osv::render
{
namespace
{
class FileSignal final : public SignalSource
{
public:
    FileSignal (const juce::File& fileIn, std::unique_ptr<juce::AudioFormatReader> readerIn, juce::int64 framesIn)
        : file (fileIn), reader (std::move (readerIn)), frames (framesIn) {}

    juce::String describe() const override { return file.getFullPathName(); }
    double sampleRate() const override { return reader->sampleRate; }
    int numChannels() const override { return (int) reader->numChannels; }
    juce::int64 length() const override { return frames; }
    int bitsPerSample() const override { return reader->usesFloatingPointData ? 32 : (int) reader->bitsPerSample; }

    bool read (juce::AudioBuffer<float>& destination, juce::int64 start, int numSamples) override
    {
        const auto fromFile = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, frames - start);

        for (int ch = 0; ch < numChannels(); ++ch)
            destination.clear (ch, fromFile, numSamples - fromFile);

        return fromFile == 0 || reader->read (&destination, 0, fromFile, start, true, true);
    }

private:
    juce::File file;
    std::unique_ptr<juce::AudioFormatReader> reader;   // owned
    juce::int64 frames;                                // what the file really holds, at most what its header says
};

// How many sample frames the file really holds. A header may promise more than was written (a copy cut short, a
// recording that stopped, a damaged header); the reader would pad the difference with silence. Uncompressed
// formats (WAV, AIFF) can map their data, and the mapping ends where the file does; for the others the decoder's
// count stands.
juce::int64 framesPresent (juce::AudioFormatManager& formats, const juce::File& file, const juce::AudioFormatReader& reader)
{
    if (reader.lengthInSamples <= 0)
        return 0;

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);

        if (format->getFormatName() != reader.getFormatName())
            continue;

        std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format->createMemoryMappedReader (file));

        if (mapped == nullptr)
            return reader.lengthInSamples;

        // Nothing can be mapped when the data would start at or past the end of the file.
        return mapped->mapEntireFile() ? juce::jmin (reader.lengthInSamples, mapped->getMappedSection().getEnd()) : 0;
    }

    return reader.lengthInSamples;
}

class DefaultSignal final : public SignalSource
{
public:
    static constexpr double kRate = 48000.0;
    static constexpr int kChannels = 2;
    static constexpr double kNoiseSeconds = 2.0;
    static constexpr double kPauseSeconds = 0.25;
    static constexpr double kSweepSeconds = 3.0;
    static constexpr double kSweepStartHz = 20.0;
    static constexpr double kSweepEndHz = 20000.0;
    static constexpr float kNoisePeak = 0.25f;   // -12 dBFS peak, about -17 dBFS RMS
    static constexpr float kSweepPeak = 0.5f;    // -6 dBFS
    static constexpr double kFadeSeconds = 0.01; // short fades keep both parts free of clicks
    static constexpr juce::int64 kNoiseSeed = 0x05ca7e4a;

    DefaultSignal()
    {
        auto noiseLength = (int) (kNoiseSeconds * kRate);
        auto pauseLength = (int) (kPauseSeconds * kRate);
        auto sweepLength = (int) (kSweepSeconds * kRate);
        auto fadeLength = (int) (kFadeSeconds * kRate);
        samples.setSize (kChannels, noiseLength + pauseLength + sweepLength + pauseLength);
        samples.clear();

        auto fade = [fadeLength] (int i, int length)
        {
            auto edge = juce::jmin (i, length - 1 - i);
            return edge < fadeLength ? (float) edge / (float) fadeLength : 1.0f;
        };

        for (int ch = 0; ch < kChannels; ++ch)
        {
            // Each channel has its own seed, so the stereo noise is uncorrelated but the same on every run.
            juce::Random random (kNoiseSeed + ch);
            auto* out = samples.getWritePointer (ch);

            for (int i = 0; i < noiseLength; ++i)
                out[i] = kNoisePeak * (2.0f * random.nextFloat() - 1.0f) * fade (i, noiseLength);
        }

        // Exponential sweep: the phase grows so that the frequency rises by the same ratio in equal times.
        auto ratio = std::log (kSweepEndHz / kSweepStartHz);
        auto phaseScale = juce::MathConstants<double>::twoPi * kSweepStartHz * kSweepSeconds / ratio;
        auto start = noiseLength + pauseLength;

        for (int i = 0; i < sweepLength; ++i)
        {
            auto t = (double) i / kRate;
            auto phase = phaseScale * (std::exp (t / kSweepSeconds * ratio) - 1.0);
            auto value = kSweepPeak * (float) std::sin (phase) * fade (i, sweepLength);

            for (int ch = 0; ch < kChannels; ++ch)
                samples.setSample (ch, start + i, value);
        }
    }

    juce::String describe() const override { return "default signal (noise, then a 20 Hz-20 kHz sweep)"; }
    double sampleRate() const override { return kRate; }
    int numChannels() const override { return kChannels; }
    juce::int64 length() const override { return samples.getNumSamples(); }
    int bitsPerSample() const override { return 32; }

    bool read (juce::AudioBuffer<float>& destination, juce::int64 start, int numSamples) override
    {
        for (int ch = 0; ch < kChannels; ++ch)
        {
            auto* out = destination.getWritePointer (ch);

            for (int i = 0; i < numSamples; ++i)
            {
                auto position = start + i;
                out[i] = position < length() ? samples.getSample (ch, (int) position) : 0.0f;
            }
        }

        return true;
    }

private:
    juce::AudioBuffer<float> samples;
};
} // namespace

std::unique_ptr<SignalSource> openInputFile (const juce::File& file, juce::String& error, juce::String& warning)
{
    const auto kind = kindOf (file);

    if (kind != FileKind::regular)
    {
        error = kind == FileKind::missing ? "input file not found: " + file.getFullPathName()
              : kind == FileKind::folder  ? "input is a folder, not an audio file: " + file.getFullPathName()
                                          : "input " + file.getFullPathName() + " is " + kNotARegularFile;
        return nullptr;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        error = "cannot read " + file.getFullPathName() + " as audio (not a readable WAV, AIFF, FLAC or Ogg file)";
        return nullptr;
    }

    if (reader->numChannels < 1 || reader->sampleRate <= 0.0)
    {
        error = file.getFullPathName() + " has no channels or no sample rate";
        return nullptr;
    }

    const auto frames = framesPresent (formats, file, *reader);

    if (frames < reader->lengthInSamples)
        warning = file.getFullPathName() + " is shorter than its header says: it holds " + juce::String (frames)
                  + " of the " + juce::String (reader->lengthInSamples) + " samples announced; rendering the "
                  + juce::String (frames) + " there are";

    return std::make_unique<FileSignal> (file, std::move (reader), frames);
}

std::unique_ptr<SignalSource> makeDefaultSignal()
{
    return std::make_unique<DefaultSignal>();
}
} // namespace osv::render
