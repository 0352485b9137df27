// Where the rendered audio comes from: an audio file read as it is processed, or the built-in default signal.
// A source owns its reader or its samples; the render loop on the main thread reads it block by block.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace osv::render
{
class SignalSource
{
public:
    virtual ~SignalSource() = default;

    virtual juce::String describe() const = 0;
    virtual double sampleRate() const = 0;
    virtual int numChannels() const = 0;
    virtual juce::int64 length() const = 0;
    virtual int bitsPerSample() const = 0;   // 32 stands for floating point

    // Reads numSamples from position start into channels 0 ... numChannels() - 1 of destination;
    // positions past the end read as silence. False when the file cannot be read.
    virtual bool read (juce::AudioBuffer<float>& destination, juce::int64 start, int numSamples) = 0;
};

// A regular audio file in any of JUCE's basic formats; nullptr with a message when it is missing, not a regular
// file or unreadable. A file that holds fewer samples than its header says is read as far as it goes (its length
// is what it holds), and `warning` says so; otherwise `warning` is left alone.
std::unique_ptr<SignalSource> openInputFile (const juce::File& file, juce::String& error, juce::String& warning);

// 48 kHz stereo: 2 s of seeded white noise, a pause, a 3 s logarithmic sweep from 20 Hz to 20 kHz, a pause.
// Peaks stay at or below -6 dBFS so that gain added by the plug-in does not clip.
std::unique_ptr<SignalSource> makeDefaultSignal();
} // namespace osv::render
