/*
 * Builds the plug-in's parameter set and the two-way conversion between parameter values and their
 * display texts. Each float parameter is given a formatter and a parser: formatters follow the
 * language preference at the time of the call, while parsers take a comma or a point in either
 * language, so a text typed or saved under one language still reads under the other. The parsers
 * share one number reader, and their results pass a finiteness check before they reach the
 * parameter.
 */
#include "engine/Parameters.h"

#include "prefs/Prefs.h"

#include <charconv>
#include <cmath>
#include <memory>

namespace osv
{
namespace
{
// Spanish writes the decimal separator as a comma.
juce::String localiseNumber (juce::String number)
{
    return prefs().langEn() ? number : number.replaceCharacter ('.', ',');
}

// Reads the number at the start of the text and ignores the unit after it. Every comma counts as a
// decimal separator, never as a thousands mark: "1,500" reads as 1.5.
double leadingNumber (const juce::String& text)
{
    // Needs a name of its own: the character pointer below points into this string's storage.
    auto normalised = text.replaceCharacter (',', '.');
    auto p = normalised.getCharPointer();
    p.incrementToEndOfWhitespace();
    return juce::CharacterFunctions::readDoubleValue (p);
}

using Float = juce::AudioParameterFloat;
using Choice = juce::AudioParameterChoice;
using Bool = juce::AudioParameterBool;

// A float parameter whose typed texts never give it a non-finite value: "nan", "inf" or a number
// beyond float's range leave the parameter where it is. The parser learns its parameter once the
// parameter exists, hence the shared holder.
std::unique_ptr<Float> floatParameter (const juce::String& id, const juce::String& name,
                                       juce::NormalisableRange<float> range, float defaultValue,
                                       juce::String (*text) (float, int), float (*parse) (const juce::String&))
{
    // The parser is stored inside the parameter it has to ask, so it captures this holder and
    // finds the pointer filled in after construction. The pointer does not own the parameter, so
    // no ownership cycle arises.
    auto owner = std::make_shared<const Float*> (nullptr);
    auto parameter = std::make_unique<Float> (juce::ParameterID { id, 1 }, name, range, defaultValue,
                                              juce::AudioParameterFloatAttributes()
                                                  .withStringFromValueFunction (text)
                                                  .withValueFromStringFunction ([owner, parse, defaultValue] (const juce::String& t)
                                                  {
                                                      const float value = parse (t);
                                                      if (std::isfinite (value))
                                                          return value;
                                                      // The default serves only while the holder is still
                                                      // empty, during construction.
                                                      return *owner != nullptr ? (*owner)->get() : defaultValue;
                                                  }));
    *owner = parameter.get();
    return parameter;
}

std::unique_ptr<Float> decibelParameter (const juce::String& id, const juce::String& name)
{
    return floatParameter (id, name, juce::NormalisableRange<float> (-24.0f, 12.0f, 0.1f), 0.0f, decibelText, dbValue);
}
} // namespace

juce::String frequencyText (float hz, int)
{
    // The switch to kHz sits where one decimal would round up to 1000.0: 999.9 gives "999.9 Hz",
    // 999.96 gives "1.00 kHz".
    const auto number = hz >= 999.95f ? juce::String (hz / 1000.0f, 2) : juce::String (hz, 1);
    return localiseNumber (number) + (hz >= 999.95f ? " kHz" : " Hz");
}

juce::String decibelText (float db, int)
{
    return (db > 0.0f ? "+" : "") + localiseNumber (juce::String (db, 1)) + " dB";
}

juce::String percentText (float percent, int)
{
    // General short form, at most six significant digits, no trailing zeros; to_chars ignores the
    // C locale, which a host may have set to one with a decimal comma.
    char buffer[32];
    // to_chars writes no terminating zero, so the length comes from the returned end pointer. Six
    // digits also hide float noise: 57.3f prints as "57.3".
    const auto end = std::to_chars (buffer, buffer + sizeof (buffer), (double) percent, std::chars_format::general, 6).ptr;
    return localiseNumber (juce::String (buffer, (size_t) (end - buffer))) + " %";
}

float hzValue (const juce::String& text)
{
    const double value = leadingNumber (text);
    // A k anywhere in the text means kilohertz: "2,50 kHz" gives 2500, "250 Hz" gives 250.
    return (float) (text.containsAnyOf ("kK") ? value * 1000.0 : value);
}

float dbValue (const juce::String& text)
{
    return (float) leadingNumber (text);
}

float percentValue (const juce::String& text)
{
    return (float) leadingNumber (text);
}

juce::AudioProcessorValueTreeState::ParameterLayout layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout result;
    const bool english = prefs().langEn();

    for (int i = 1; i <= 4; ++i)
    {
        // An interval of 0 leaves the cuts continuous, without snapping to steps.
        juce::NormalisableRange<float> range (20.0f, 20000.0f, 0.0f, kCutSkew);
        result.add (floatParameter ("cut" + juce::String (i), tr ("Cruce ", "Crossover ") + juce::String (i), range,
                                    (float) kDefaultCuts[i - 1], frequencyText, hzValue));
    }

    // The default is an index, not a count: index 1 is "3", and the processor adds 2 to the index
    // to get the bands.
    result.add (std::make_unique<Choice> (juce::ParameterID { "bands", 1 }, tr ("Bandas", "Bands"),
                                          juce::StringArray { "2", "3", "4", "5" }, 1));
    // The order matters: the processor treats index 1 as linear phase.
    result.add (std::make_unique<Choice> (juce::ParameterID { "mode", 1 }, tr ("Modo", "Mode"),
                                          juce::StringArray { tr ("CERO LATENCIA", "ZERO LATENCY"),
                                                              tr ("FASE LINEAL", "LINEAR PHASE") },
                                          0));

    const juce::String bandWord = english ? " band " : " banda ";
    for (int b = 0; b < 5; ++b)
    {
        // Identifiers count bands from 0 and names from 1: "solo0" is shown as "Solo band 1". The
        // processor looks parameters up by these identifiers, so both places must change together.
        const auto suffix = juce::String (b);
        const auto label = [&] (const char* es, const char* en)
        { return juce::String::fromUTF8 (english ? en : es) + bandWord + juce::String (b + 1); };

        result.add (std::make_unique<Bool> (juce::ParameterID { "solo" + suffix, 1 }, label ("Solo", "Solo"), false));
        result.add (std::make_unique<Bool> (juce::ParameterID { "mute" + suffix, 1 }, label ("Silencio", "Mute"), false));
        result.add (std::make_unique<Bool> (juce::ParameterID { "bypass" + suffix, 1 }, label ("Bypass", "Bypass"), false));
        result.add (floatParameter ("mix" + suffix, label ("Mezcla", "Mix"),
                                    juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f), 100.0f, percentText, percentValue));
        result.add (decibelParameter ("level" + suffix, label ("Nivel", "Level")));
        result.add (std::make_unique<Bool> (juce::ParameterID { "delta" + suffix, 1 }, label ("Delta", "Delta"), false));
    }

    result.add (decibelParameter ("out", tr ("Salida", "Output")));
    // Without a band suffix this is the bypass of the whole plug-in, the one the processor returns
    // to the host as its bypass parameter.
    result.add (std::make_unique<Bool> (juce::ParameterID { "bypass", 1 }, tr ("Bypass", "Bypass"), false));
    result.add (std::make_unique<Bool> (juce::ParameterID { "delta", 1 }, tr ("Delta", "Delta"), false));
    return result;
}
} // namespace osv
