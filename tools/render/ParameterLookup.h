// Finds a hosted plug-in's parameters by the identifiers the plug-in was written with.
// A JUCE-built VST3 exposes each parameter under a numeric id derived from its identifier, so the renderer
// derives the same number; an LV2 plug-in's parameters are its input control ports, found by symbol. Keeps no
// state. Message thread.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace osv::render
{
// The numeric VST3 parameter id, in decimal, that JUCE's VST3 wrapper gives the parameter with this identifier
// (the string's hash with the top bit cleared), i.e. what the host side's getParameterID() returns.
juce::String vst3ParameterIdFor (const juce::String& identifier);

// OSKAVERA's parameter identifiers, in the plug-in's own order.
const juce::StringArray& oskaveraIdentifiers();

// What JUCE's LV2 hosting puts before a port's symbol to make the parameter's id ("sym:f_0" for the port "f_0").
static constexpr const char* kLv2SymbolPrefix = "sym:";

// Looks the identifier up by its derived VST3 id, then as a parameter's id as given (a VST3 id in decimal, or
// JUCE's "sym:SYMBOL" for an LV2 port), then as an LV2 port's symbol, then as a parameter's name
// (case-insensitive; for plug-ins that were not built with JUCE). nullptr when nothing matches.
juce::HostedAudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& identifier);

// The OSKAVERA identifier whose derived id this parameter carries, else its VST3 id in decimal.
juce::String identifierOf (const juce::HostedAudioProcessorParameter& parameter);
} // namespace osv::render
