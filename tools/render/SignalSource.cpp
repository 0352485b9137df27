#include "SignalSource.h"

#include <cmath>

namespace osv::render
{
namespace
{
class FileSignal final : public SignalSource
{
public:
    FileSignal (const juce::File& fileIn, std::unique_ptr<juce::AudioFormatReader> readerIn)
        : file (fileIn), reader (std::move (readerIn)) {}

    juce::String describe() const override { return file.getFullPathName(); }
    double sampleRate() const override { return reader->sampleRate; }
    int numChannels() const override { return (int) reader->numChannels; }
    juce::int64 length() const override { return reader->lengthInSamples; }
    int bitsPerSample() const override { return reader->usesFloatingPointData ? 32 : (int) reader->bitsPerSample; }

    bool read (juce::AudioBuffer<float>& destination, juce::int64 start, int numSamples) override
    {
        // The reader fills positions past its end with zeros itself.
        return reader->read (&destination, 0, numSamples, start, true, true);
    }

private:
    juce::File file;
    std::unique_ptr<juce::AudioFormatReader> reader;   // owned
};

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

std::unique_ptr<SignalSource> openInputFile (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = (file.isDirectory() ? "input is a folder, not an audio file: " : "input file not found: ")
                + file.getFullPathName();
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

    return std::make_unique<FileSignal> (file, std::move (reader));
}

std::unique_ptr<SignalSource> makeDefaultSignal()
{
    return std::make_unique<DefaultSignal>();
}
} // namespace osv::render
