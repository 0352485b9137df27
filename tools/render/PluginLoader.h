// Loads the first plug-in class of a VST3 bundle through JUCE's VST3 hosting, the way a DAW does, and fits
// its main buses to the channel count of the audio to be rendered.
// Call on the message thread (the thread that created the MessageManager); instance creation is synchronous there.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace osv::render
{
// nullptr with a message when the path holds no VST3 plug-in or the plug-in fails to load.
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::PluginDescription& description, juce::String& error);

// Asks the plug-in for numChannels in and out on its main buses; false with a message when it refuses.
bool fitChannels (juce::AudioPluginInstance& instance, int numChannels, juce::String& error);
} // namespace osv::render
