#pragma once
// How every number on screen is written: a typographic minus (U+2212) and, in Spanish, a decimal
// comma; frequencies in Hz below a kilohertz and in kHz from there; levels in dB with a sign. The
// language is the one of the moment (osv::prefs().langEn()), read at each call. Message thread.

#include <juce_core/juce_core.h>

namespace osv
{
// `value` with one decimal when `decimals` is 1, else rounded to a whole number (halves away from
// zero). A value that would show as zero never carries a minus. Not-a-number reads as zero.
juce::String num (double value, int decimals);

// "80 Hz", "999 Hz", "1.0 kHz", "2.5 kHz" (Spanish "2,5 kHz"), "12 kHz": hertz from 999.5 on are
// written as kilohertz, with one decimal below 10 kHz.
juce::String hzLabel (double hz);

// A level with one decimal and a plus above 0.04 dB: "+1.5 dB", "0.0 dB", "−24.0 dB" (Spanish "+1,5 dB").
juce::String dbLabel (double db);
} // namespace osv
