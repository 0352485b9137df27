#pragma once
// The plug-in's 39 automatable parameters, their identifiers and their value texts.
// `layout` runs once, in the processor's constructor, on whatever thread the host constructs it;
// names are fixed in the language of that moment, value texts follow the language at every call.

#include <juce_audio_processors/juce_audio_processors.h>

namespace osv
{
// Normalised skew that puts the geometric mean of 20 Hz .. 20 kHz (about 632.5 Hz) at mid travel.
static constexpr float kCutSkew = 0.19889383f;
static constexpr double kDefaultCuts[4] = { 200.0, 2500.0, 8000.0, 16000.0 };

juce::AudioProcessorValueTreeState::ParameterLayout layout();

// Value texts (the maximum length is ignored) and parsing, in the current interface language.
juce::String frequencyText (float hz, int maximumLength = 0);
juce::String decibelText (float db, int maximumLength = 0);
juce::String percentText (float percent, int maximumLength = 0);
float hzValue (const juce::String& text);
float dbValue (const juce::String& text);
// MIX reads its own text back, decimal comma included ("57,3 %" is 57.3).
float percentValue (const juce::String& text);

// 10^(v/20) above -100 dB, silence at and below it.
inline float decibelGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}
} // namespace osv
