#include "ParameterValue.h"

#include "Lv2PortRange.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace osv::render
{
namespace
{
// Stepped parameters with more steps than this are treated as continuous: listing their texts makes no sense.
static constexpr int kMaxEnumeratedSteps = 1024;
// Relative slack when comparing a typed number with the range's printed ends.
static constexpr double kRangeTolerance = 1.0e-9;
static constexpr double kKilo = 1000.0;
static constexpr int kMaxTextLength = 1024;

// Longer digit strings cannot name a step and would overflow an int.
static constexpr int kMaxIndexDigits = 9;

float stepToNormalised (int step, int numSteps)
{
    return numSteps > 1 ? (float) step / (float) (numSteps - 1) : 0.0f;
}

bool isWholeNumberText (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

// The units a parameter's value texts show after their number ("Hz" for "120.0 Hz" and "2.00 kHz", "dB", "%"),
// read from both ends of its range and its current value. Empty for plain numbers.
juce::StringArray unitsOf (juce::HostedAudioProcessorParameter& parameter)
{
    juce::StringArray units;

    for (auto v : { 0.0f, 1.0f, parameter.getValue() })
    {
        double number = 0.0;
        juce::String unit;

        // readLeadingNumber takes a "k" itself, so "2.00 kHz" leaves "Hz".
        if (readLeadingNumber (parameter.getText (v, kMaxTextLength), number, &unit) && unit.trim().isNotEmpty())
            units.addIfNotAlreadyThere (unit.trim(), true);
    }

    return units;
}

// The number in the plain form that every parser reads: a point, no grouping, no unit; independent of the
// C locale, which a hosted plug-in may have changed.
juce::String plainNumberText (double value)
{
    static constexpr int kSignificantDigits = 15;   // a double's decimal precision
    char buffer[64];
    const auto end = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general,
                                    kSignificantDigits).ptr;
    return juce::String (buffer, (size_t) (end - buffer));
}

// The number a value text shows, when it shows one with at most a unit after it.
bool textNumber (const juce::String& text, double& value)
{
    juce::String rest;
    return readLeadingNumber (text, value, &rest) && ! rest.containsAnyOf ("0123456789");
}

double rangeSlack (double end)
{
    return kRangeTolerance * juce::jmax (1.0, std::abs (end));
}

bool parseStepped (juce::HostedAudioProcessorParameter& parameter, const juce::String& identifier,
                   const juce::String& text, int numSteps, float& normalised, juce::String& error,
                   const PortRange* portRange)
{
    juce::StringArray texts;
    for (int i = 0; i < numSteps; ++i)
        texts.add (parameter.getText (stepToNormalised (i, numSteps), kMaxTextLength).trim());

    auto typed = text.trim();
    double number = 0.0;
    juce::String afterNumber;
    const auto typedNumber = readLeadingNumber (typed, number, &afterNumber) && afterNumber.isEmpty();

    // JUCE's LV2 hosting ("sym:" and "des:" begin the ids it gives ports and properties) maps a port's own
    // range linearly onto 0 ... 1, and lists value texts only for enumerations.
    const auto id = parameter.getParameterID();
    const auto lv2Port = id.startsWith ("sym:") || id.startsWith ("des:");
    const auto lv2Enumeration = lv2Port && ! parameter.getAllValueStrings().isEmpty();

    // It spreads an enumeration's steps evenly over the port's range, whatever its labels' values are (a label
    // between two steps may even show at none), so a label is looked up by the host, which gives the label's own
    // value.
    if (lv2Port)
    {
        auto label = typed;
        for (auto& t : texts)
            if (t.equalsIgnoreCase (typed))
                label = t;

        const auto value = parameter.getValueForText (label);
        if (parameter.getText (value, kMaxTextLength).trim() == label && (lv2Enumeration || ! typedNumber))
        {
            normalised = value;
            return true;
        }
    }

    // An LV2 port that is not an enumeration (integers, toggles) takes a number by value. JUCE shows an integer
    // port's value rounded down (and so do plug-ins that read it), so the value is nudged up to the float that
    // reads as the number typed: its steps' own texts may skip it ("7, 7, 9").
    if (lv2Port && ! lv2Enumeration && typedNumber)
    {
        // The ends show the port's range exactly; the host clamps what it is given, so the range is checked here.
        double low = 0.0, high = 0.0;
        const auto knownEnds = readLeadingNumber (parameter.getText (0.0f, kMaxTextLength), low)
                               && readLeadingNumber (parameter.getText (1.0f, kMaxTextLength), high);
        const auto inside = ! knownEnds || (number >= juce::jmin (low, high) - rangeSlack (low)
                                            && number <= juce::jmax (low, high) + rangeSlack (high));
        auto value = parameter.getValueForText (plainNumberText (number));
        if (inside && std::isfinite (value))
        {
            value = juce::jlimit (0.0f, 1.0f, value);
            for (int nudge = 0; nudge < 16 && value < 1.0f; ++nudge)
            {
                double shown = 0.0;
                if (! readLeadingNumber (parameter.getText (value, kMaxTextLength), shown) || shown >= number - rangeSlack (number))
                    break;
                value = std::nextafter (value, 2.0f);
            }
            normalised = value;
            return true;
        }

        error = "value \"" + text + "\" is out of range for " + identifier + ": it takes "
                + parameter.getText (0.0f, kMaxTextLength).trim() + " to " + parameter.getText (1.0f, kMaxTextLength).trim();
        return false;
    }

    // Texts first: "bands=4" means the choice "4", not the fifth step.
    for (int i = 0; i < numSteps; ++i)
    {
        if (texts[i].equalsIgnoreCase (typed))
        {
            normalised = stepToNormalised (i, numSteps);
            return true;
        }
    }

    // Steps named by numbers take any number from the lowest to the highest: the step that shows it ("1" for
    // "1.000000"), else what the plug-in makes of it.
    std::vector<double> stepNumbers;
    for (auto& t : texts)
        if (double v = 0.0; textNumber (t, v))
            stepNumbers.push_back (v);
    const auto namedByNumbers = (int) stepNumbers.size() == numSteps;
    bool outOfRange = false;
    juce::String rangeText;

    if (namedByNumbers && typedNumber)
    {
        const auto low = *std::min_element (stepNumbers.begin(), stepNumbers.end());
        const auto high = *std::max_element (stepNumbers.begin(), stepNumbers.end());
        outOfRange = number < low - rangeSlack (low) || number > high + rangeSlack (high);

        if (! outOfRange)
        {
            for (int i = 0; i < numSteps; ++i)
                if (std::abs (stepNumbers[(size_t) i] - number) <= rangeSlack (number))
                {
                    normalised = stepToNormalised (i, numSteps);
                    return true;
                }

            const auto value = parameter.getValueForText (plainNumberText (number));
            if (std::isfinite (value))
            {
                normalised = juce::jlimit (0.0f, 1.0f, value);
                return true;
            }
        }
    }

    // Labels with a port range that the plug-in's data gives: a number inside it, by value.
    if (lv2Enumeration && portRange != nullptr && typedNumber)
    {
        rangeText = " (or a number from " + plainNumberText (portRange->minimum) + " to "
                    + plainNumberText (portRange->maximum) + ")";
        const auto span = portRange->maximum - portRange->minimum;
        outOfRange = number < portRange->minimum - rangeSlack (portRange->minimum)
                     || number > portRange->maximum + rangeSlack (portRange->maximum);

        if (! outOfRange)
        {
            normalised = juce::jlimit (0.0f, 1.0f, (float) ((number - portRange->minimum) / span));
            return true;
        }
    }

    // A number is a step index only where no choice is named by a number and no range is known: "bands=1" must not
    // be the second choice, "3", while "mode=1" is the second mode.
    const auto takesIndices = rangeText.isEmpty()
                              && std::none_of (texts.begin(), texts.end(), [] (const juce::String& t)
                                               { double ignored = 0.0; return readLeadingNumber (t, ignored); });

    if (takesIndices && isWholeNumberText (typed) && typed.length() <= kMaxIndexDigits)
    {
        auto index = typed.getIntValue();

        if (index < numSteps)
        {
            normalised = stepToNormalised (index, numSteps);
            return true;
        }
        outOfRange = true;
    }

    // Two-step parameters that show as a switch also take the usual words for one.
    auto isSwitchWord = [] (const juce::String& t)
    {
        return t.equalsIgnoreCase ("on") || t.equalsIgnoreCase ("off") || t.equalsIgnoreCase ("true")
            || t.equalsIgnoreCase ("false") || t.equalsIgnoreCase ("yes") || t.equalsIgnoreCase ("no");
    };
    const auto isSwitch = numSteps == 2 && isSwitchWord (texts[0]) && isSwitchWord (texts[1]);

    if (isSwitch)
    {
        for (auto* on : { "on", "true", "yes" })
            if (typed.equalsIgnoreCase (on))
            {
                normalised = 1.0f;
                return true;
            }

        for (auto* off : { "off", "false", "no" })
            if (typed.equalsIgnoreCase (off))
            {
                normalised = 0.0f;
                return true;
            }
    }

    error = "value \"" + text + "\"" + (outOfRange ? " is out of range for " : " is not a value of ")
            + identifier + ": it takes " + texts.joinIntoString (", ") + rangeText
            + (isSwitch ? juce::String (" (or 0/1, on/off, true/false, yes/no)")
               : takesIndices ? " (or a step index 0-" + juce::String (numSteps - 1) + ")"
                              : juce::String());
    return false;
}

bool parseContinuous (juce::HostedAudioProcessorParameter& parameter, const juce::String& identifier,
                      const juce::String& text, float& normalised, juce::String& error)
{
    double typed = 0.0;
    juce::String rest;

    if (! readLeadingNumber (text, typed, &rest))
    {
        error = "value \"" + text + "\" for " + identifier + " is not a number";
        return false;
    }

    const auto units = unitsOf (parameter);

    if (rest.isNotEmpty() && ! units.contains (rest, true))
    {
        error = "value \"" + text + "\" for " + identifier + " is not a number: \"" + rest
                + "\" follows the number (a value is a number, optionally followed by k for thousands"
                + (units.isEmpty() ? juce::String() : " and " + units.joinIntoString (" or ")) + ")";
        return false;
    }

    // The plug-in reads the number as checked here, whatever it would make of the text itself.
    auto value = parameter.getValueForText (plainNumberText (typed));

    if (! std::isfinite (value))
    {
        error = "value \"" + text + "\" for " + identifier + " is not accepted by the plug-in";
        return false;
    }

    value = juce::jlimit (0.0f, 1.0f, value);

    // The plug-in clamps what it parses. A result at either end is checked against that end's own text, so
    // that a typed value beyond the range is refused rather than silently moved onto it.
    auto lowText = parameter.getText (0.0f, kMaxTextLength);
    auto highText = parameter.getText (1.0f, kMaxTextLength);
    double low = 0.0, high = 0.0;

    if (readLeadingNumber (lowText, low) && readLeadingNumber (highText, high))
    {
        const auto slack = rangeSlack;
        auto lowest = juce::jmin (low, high), highest = juce::jmax (low, high);
        bool atEnd = value <= 0.0f || value >= 1.0f;

        if (atEnd && (typed < lowest - slack (lowest) || typed > highest + slack (highest)))
        {
            error = "value \"" + text + "\" is out of range for " + identifier + ": it takes "
                    + lowText.trim() + " to " + highText.trim();
            return false;
        }
    }

    normalised = value;
    return true;
}
} // namespace

bool readLeadingNumber (const juce::String& text, double& value, juce::String* rest)
{
    auto s = text.trim().replaceCharacter (',', '.').replaceCharacter ((juce::juce_wchar) 0x2212, '-');
    auto p = s.getCharPointer();
    juce::String number;

    if (*p == '+' || *p == '-')
        number << *p++;

    int digits = 0;
    while (juce::CharacterFunctions::isDigit (*p))
    {
        number << *p++;
        ++digits;
    }

    if (*p == '.')
    {
        number << *p++;
        while (juce::CharacterFunctions::isDigit (*p))
        {
            number << *p++;
            ++digits;
        }
    }

    if (digits == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        auto exponentStart = p;
        juce::String exponent ("e");
        ++p;

        if (*p == '+' || *p == '-')
            exponent << *p++;

        if (juce::CharacterFunctions::isDigit (*p))
        {
            while (juce::CharacterFunctions::isDigit (*p))
                exponent << *p++;
            number << exponent;
        }
        else
        {
            p = exponentStart;
        }
    }

    value = number.getDoubleValue();

    while (*p == ' ')
        ++p;

    if (*p == 'k' || *p == 'K')
    {
        value *= kKilo;
        ++p;
    }

    if (rest != nullptr)
        *rest = juce::String (p).trimStart();

    return std::isfinite (value);
}

bool parseParameterValue (juce::HostedAudioProcessorParameter& parameter, const juce::String& identifier,
                          const juce::String& text, float& normalised, juce::String& error,
                          const PortRange* portRange)
{
    auto numSteps = parameter.getNumSteps();

    if (parameter.isDiscrete() && numSteps >= 2 && numSteps <= kMaxEnumeratedSteps)
        return parseStepped (parameter, identifier, text, numSteps, normalised, error, portRange);

    return parseContinuous (parameter, identifier, text, normalised, error);
}
} // namespace osv::render
