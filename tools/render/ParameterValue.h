// Turns a value text typed by the user into a hosted parameter's normalised value, in the parameter's own units.
// The plug-in's own text parsing is used across the VST3 boundary; a value outside the parameter's range is an
// error, not a clamp. Stateless; message thread (the hosted parameter's text calls lock the message manager).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace osv::render
{
// Continuous parameters take a number in the parameter's units (suffixes the plug-in understands, such as "2k",
// are passed on to it). Stepped parameters take one of their value texts (case-insensitive), or a step index
// 0 ... steps - 1; switches (two steps shown as on/off or the like) also take on/off, true/false and yes/no.
// False with a message that names the identifier and the accepted values.
bool parseParameterValue (juce::HostedAudioProcessorParameter& parameter, const juce::String& identifier,
                          const juce::String& text, float& normalised, juce::String& error);

// The leading decimal number of a value text, as a person reads it: a decimal comma counts as a point, a
// typographic minus as a minus, and a "k" right after the number multiplies by 1000. False when there is none.
bool readLeadingNumber (const juce::String& text, double& value);
} // namespace osv::render
