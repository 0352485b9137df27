// Runs a source through a prepared plug-in instance in host-sized blocks and writes the result as a WAV file.
// The file is written to a temporary file beside the target and renamed only when complete, so a failed render
// leaves no partial output. Owns nothing between calls; runs on the main (message) thread.
#pragma once

#include "SignalSource.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace osv::render
{
struct RenderSettings
{
    int blockSize = 512;
    int latencyToRemove = 0;   // output samples dropped at the start, and rendered as many extra at the end
    int bits = 32;             // 16, 24, or 32 for floating point
};

struct RenderResult
{
    juce::int64 blocks = 0;
    juce::int64 samplesWritten = 0;
};

// Checks that the target can be written (its folder exists, it is not a folder), before any work is done.
bool checkOutputTarget (const juce::File& target, juce::String& error);

// The instance must be prepared for the source's sample rate and blockSize, with its main buses set to the
// source's channel count. The output has the source's length, channel count and sample rate.
bool render (juce::AudioPluginInstance& instance, SignalSource& source, const juce::File& target,
             const RenderSettings& settings, RenderResult& result, juce::String& error);
} // namespace osv::render
