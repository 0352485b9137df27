// Turns a value text typed by the user into a hosted parameter's normalised value, in the parameter's own units.
// The text is read whole here; the plug-in's own conversion of the number read is used across the VST3 boundary.
// A value outside the parameter's range is an error, not a clamp. Stateless; message thread (the hosted parameter's text calls lock the message manager).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace osv::render
{
// Continuous parameters take a whole number text in the parameter's units: a number, optionally "k" (times 1000),
// optionally the unit its value texts show ("1.5k", "1500 Hz", "1,5 kHz", "-3 dB", "50%"); anything else after
// the number is refused. The plug-in is handed the number itself, so that it sets what was checked.
// Stepped parameters take one of their value texts (case-insensitive). A step index 0 ... steps - 1 is taken
// only when no value text is a number, so that a number always means the choice of that name ("bands=2" is
// 2 bands, "bands=1" is refused) while "mode=1" is the second mode. Switches (two steps shown as on/off or the
// like) also take on/off, true/false and yes/no. False with a message that names the identifier and the
// accepted values.
bool parseParameterValue (juce::HostedAudioProcessorParameter& parameter, const juce::String& identifier,
                          const juce::String& text, float& normalised, juce::String& error);

// The leading decimal number of a value text, as a person reads it: a decimal comma counts as a point, a
// typographic minus as a minus, and a "k" right after the number multiplies by 1000. False when there is none.
// `rest`, when given, gets what follows the number (and the "k"), without leading spaces.
bool readLeadingNumber (const juce::String& text, double& value, juce::String* rest = nullptr);
} // namespace osv::render
