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
// Stepped parameters take one of their value texts (case-insensitive), or a number inside their own range,
// by value: where the steps are named by numbers, any number from the lowest to the highest ("bands=4",
// "Switch=1" for steps shown as "0.000000" and "1.000000", "laxity=15" on an integer port whose texts
// round down); where they have labels, a number inside the port's own range when `portRange` gives it (an LV2
// enumeration port: "crispness=3" on a 0 ... 3 port whose labels hold digits). A step index 0 ... steps - 1 is
// taken only when no value text is a number and no range is known, so that "mode=1" is the second mode while
// "bands=1" is refused. Switches (two steps shown as on/off or the like) also take on/off, true/false and
// yes/no. False with a message that names the identifier and the accepted values; "out of range" only for a
// number outside the range.
struct PortRange;
bool parseParameterValue (juce::HostedAudioProcessorParameter& parameter, const juce::String& identifier,
                          const juce::String& text, float& normalised, juce::String& error,
                          const PortRange* portRange = nullptr);

// The leading decimal number of a value text, as a person reads it: a decimal comma counts as a point, a
// typographic minus as a minus, and a "k" right after the number multiplies by 1000. False when there is none.
// `rest`, when given, gets what follows the number (and the "k"), without leading spaces.
bool readLeadingNumber (const juce::String& text, double& value, juce::String* rest = nullptr);
} // namespace osv::render
