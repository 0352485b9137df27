// Finds a hosted plug-in's parameters by the identifiers the plug-in was written with.
// A JUCE-built VST3 exposes each parameter under a numeric id derived from its identifier, so the renderer
// derives the same number; it keeps no state. Message thread.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace osv::render
{
// The numeric VST3 parameter id, in decimal, that JUCE's VST3 wrapper gives the parameter with this identifier
// (the string's hash with the top bit cleared), i.e. what the host side's getParameterID() returns.
juce::String vst3ParameterIdFor (const juce::String& identifier);

// OSKAVERA's parameter identifiers, in the plug-in's own order.
const juce::StringArray& oskaveraIdentifiers();

// Looks the identifier up by its derived VST3 id, then as a VST3 id given in decimal, then as a parameter's
// name (case-insensitive; for plug-ins that were not built with JUCE). nullptr when nothing matches.
juce::HostedAudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& identifier);

// The OSKAVERA identifier whose derived id this parameter carries, else its VST3 id in decimal.
juce::String identifierOf (const juce::HostedAudioProcessorParameter& parameter);
} // namespace osv::render
