#include "vocabulary/Format.h"

#include "prefs/Prefs.h"

#include <algorithm>
#include <cmath>

namespace osv
{
namespace
{
// Far beyond anything shown on screen and still exact in a long long after scaling by ten.
constexpr double kLargestMagnitude = 1.0e15;

constexpr juce::juce_wchar kMinusSign = 0x2212;
} // namespace

juce::String num (double value, int decimals)
{
    const bool oneDecimal = decimals == 1;
    const double zeroBelow = oneDecimal ? 0.05 : 0.5;

    if (std::isnan (value) || std::abs (value) < zeroBelow)
        value = 0.0;

    const double magnitude = std::min (std::abs (value), kLargestMagnitude);
    juce::String digits;

    if (oneDecimal)
    {
        // Counted in tenths so that the text never depends on the C locale.
        const long long tenths = std::llround (magnitude * 10.0);
        const juce::String separator = prefs().langEn() ? "." : ",";
        digits = juce::String (tenths / 10) + separator + juce::String (tenths % 10);
    }
    else
    {
        digits = juce::String (std::llround (magnitude));
    }

    return value < 0.0 ? juce::String::charToString (kMinusSign) + digits : digits;
}

juce::String hzLabel (double hz)
{
    if (hz >= 999.5)
        return num (hz / 1000.0, hz < 10000.0 ? 1 : 0) + " kHz";

    return num (hz, 0) + " Hz";
}

juce::String dbLabel (double db)
{
    return (db > 0.04 ? "+" : "") + num (db, 1) + " dB";
}
} // namespace osv
