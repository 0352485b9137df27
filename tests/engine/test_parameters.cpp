/*
 * Checks how parameter values become text and are read back, in English and Spanish, and what a
 * freshly built processor holds. The formatting and parsing functions are called directly first,
 * then through the parameters of a real processor, where text is turned into a normalised value
 * and clamped to the range. The language is a stored preference that outlives a test, so tests
 * that depend on it set it before building a processor. The numeric locale is also shared by the
 * whole process, and the test that changes it puts it back.
 */
#include "prefs/Prefs.h"
#include "engine/Parameters.h"
#include "engine/PluginProcessor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{
// Stores the language in the preferences file and then drops the cached values, in that order, so
// that the next lookup sees the new flag.
void setLanguage (bool english)
{
    osvtest::initialiseJuce();
    auto file = osv::prefs().open();
    file->setValue ("lang", english ? 1 : 0);
    file->saveIfNeeded();
    osv::prefs().forgetCachedValues();
}
} // namespace

TEST (ParameterTexts, ValueTextsFollowTheLanguageOfTheMoment)
{
    struct Case
    {
        const char* what;
        // The int is the maximum text length that JUCE passes to such functions; the tests pass 0.
        juce::String (*format) (float, int);
        float value;
        const char* english;
        const char* spanish;
    };
    // The unit depends on the rounded text, not the raw value: 999.95 at one decimal would read
    // 1000.0 Hz, so it must already appear as 1.00 kHz, while 999.9 stays in hertz.
    const Case cases[] = {
        { "below a kilohertz", osv::frequencyText, 999.9f, "999.9 Hz", "999,9 Hz" },
        { "rounds up to a kilohertz", osv::frequencyText, 999.95f, "1.00 kHz", "1,00 kHz" },
        { "top of the range", osv::frequencyText, 20000.0f, "20.00 kHz", "20,00 kHz" },
        { "two decimals of kilohertz", osv::frequencyText, 1234.5f, "1.23 kHz", "1,23 kHz" },
        { "one decimal of hertz", osv::frequencyText, 200.0f, "200.0 Hz", "200,0 Hz" },
        { "zero decibels has no sign", osv::decibelText, 0.0f, "0.0 dB", "0,0 dB" },
        { "gain has a plus", osv::decibelText, 3.0f, "+3.0 dB", "+3,0 dB" },
        { "cut keeps its minus", osv::decibelText, -2.5f, "-2.5 dB", "-2,5 dB" },
        { "a tiny cut shows the sign the formatting gives", osv::decibelText, -0.04f, "-0.0 dB", "-0,0 dB" },
        { "whole percent", osv::percentText, 100.0f, "100 %", "100 %" },
        { "fractional percent", osv::percentText, 57.3f, "57.3 %", "57,3 %" },
        { "zero percent", osv::percentText, 0.0f, "0 %", "0 %" },
    };
    // Both languages run in one process against the same functions, so a formatter that kept the
    // first language it saw would fail in the second round.
    for (bool english : { true, false })
    {
        setLanguage (english);
        for (const auto& c : cases)
            EXPECT_EQ (c.format (c.value, 0), juce::String (english ? c.english : c.spanish)) << c.what;
    }
}

TEST (ParameterTexts, ParsingAcceptsCommasPointsAndKilo)
{
    // A k in either case multiplies by 1000, and digits after it are ignored, so "3K5" gives 3000.
    // Text without a number gives 0. Nothing is clamped at this stage: 15 and -20 come back as
    // typed, although the crossover range starts at 20 Hz.
    const std::pair<const char*, float> hz[] = { { "1,5 kHz", 1500.0f }, { "1.5k", 1500.0f }, { "200 Hz", 200.0f },
                                                 { "2k", 2000.0f }, { "15", 15.0f }, { "3K5", 3000.0f },
                                                 { "-20", -20.0f }, { "abc", 0.0f } };
    for (const auto& [text, value] : hz)
        EXPECT_FLOAT_EQ (osv::hzValue (text), value) << text;

    const std::pair<const char*, float> db[] = { { "+3,0 dB", 3.0f }, { "-2.5", -2.5f }, { "1e1 dB", 10.0f }, { "", 0.0f } };
    for (const auto& [text, value] : db)
        EXPECT_FLOAT_EQ (osv::dbValue (text), value) << text;
}

TEST (ParameterTexts, DecibelGainIsSilentAtAndBelowMinusHundred)
{
    EXPECT_FLOAT_EQ (osv::decibelGain (0.0f), 1.0f);
    EXPECT_NEAR (osv::decibelGain (-6.0f), 0.501187f, 1e-5f);
    // The formula alone would give 0.00001 at -100 dB. The exact comparison requires true zero, so
    // the bottom of the scale is silence and not just very quiet.
    EXPECT_EQ (osv::decibelGain (-100.0f), 0.0f);
    EXPECT_EQ (osv::decibelGain (-240.0f), 0.0f);
}

TEST (ParameterTexts, NamesKeepTheCreationLanguageWhileTextsFollowTheCurrentOne)
{
    setLanguage (true);
    // Built while the language is English; this is the moment that fixes the names and the choice
    // texts checked below.
    auto processor = std::make_unique<OskaveraAudioProcessor>();
    auto& parameters = processor->parameters;
    osv::prefs().toggleLanguage();  // what the editor's language button does
    ASSERT_FALSE (osv::prefs().langEn());

    EXPECT_EQ (parameters.getParameter ("cut1")->getName (100), "Crossover 1");
    EXPECT_EQ (parameters.getParameter ("mute0")->getName (100), "Mute band 1");
    EXPECT_EQ (parameters.getParameter ("cut2")->getCurrentValueAsText(), "2,50 kHz");
    // The value goes to the 0 to 1 scale and back before it is formatted, as getText takes a
    // normalised value.
    EXPECT_EQ (parameters.getParameter ("level0")->getText (parameters.getParameter ("level0")->convertTo0to1 (3.0f), 0), "+3,0 dB");
    EXPECT_EQ (parameters.getParameter ("mode")->getCurrentValueAsText(), "ZERO LATENCY");  // choices fixed at creation
    processor.reset();
    // The toggle changed the stored preference, so English is put back for whatever runs next.
    setLanguage (true);
}

TEST (ParameterTexts, TypedCrossoversUseKiloAndClampToTheRange)
{
    auto processor = std::make_unique<OskaveraAudioProcessor>();
    auto* cut = processor->parameters.getParameter ("cut1");
    // getValueForText returns a normalised value, so "2k" is parsed to 2000 Hz and then mapped
    // through the skewed range, which is why the result is compared with a tolerance.
    cut->setValueNotifyingHost (cut->getValueForText ("2k"));
    EXPECT_NEAR (cut->convertFrom0to1 (cut->getValue()), 2000.0f, 0.5f);
    // 15 Hz lies below the range and ends at exactly its lower limit.
    cut->setValueNotifyingHost (cut->getValueForText ("15"));
    EXPECT_EQ (cut->convertFrom0to1 (cut->getValue()), 20.0f);
}

TEST (ParameterLayout, FreshInstanceHasTheDefaults)
{
    auto processor = std::make_unique<OskaveraAudioProcessor>();
    const auto value = [&] (const char* id) { auto* p = processor->parameters.getParameter (id); return p->convertFrom0to1 (p->getValue()); };
    // Nine global parameters, listed below, plus six for each of five bands: 9 + 5 × 6 = 39.
    EXPECT_EQ (processor->getParameters().size(), 39);
    // "bands" holds a choice index that starts at two bands, so 1 means three bands.
    const std::pair<const char*, float> expected[] = { { "cut1", 200.0f }, { "cut2", 2500.0f }, { "cut3", 8000.0f }, { "cut4", 16000.0f },
                                                       { "bands", 1.0f }, { "mode", 0.0f }, { "out", 0.0f }, { "bypass", 0.0f }, { "delta", 0.0f } };
    for (const auto& [id, v] : expected)
        EXPECT_NEAR (value (id), v, 0.01f) << id;
    // All five bands have their parameters from the start, even though only three are active by
    // default.
    for (int b = 0; b < 5; ++b)
    {
        const auto s = juce::String (b);
        for (const char* stem : { "solo", "mute", "bypass", "delta", "level" })
            EXPECT_EQ (value ((stem + s).toRawUTF8()), 0.0f) << stem << b;
        EXPECT_EQ (value (("mix" + s).toRawUTF8()), 100.0f);
    }
    // The skew puts the geometric mean of the range at mid travel.
    EXPECT_NEAR (processor->parameters.getParameter ("cut1")->convertFrom0to1 (0.5f), 632.5f, 0.5f);
    // Compares pointers: the host's bypass control and the plug-in's own must be one parameter,
    // not two with equal values.
    EXPECT_EQ (processor->getBypassParameter(), processor->parameters.getParameter ("bypass"));
}

// Typing "nan" into a value field once sent NaN into the crossovers and silenced the plug-in for good.
TEST (ParameterTexts, NonFiniteTextsLeaveTheParameterWhereItIs)
{
    setLanguage (true);
    auto processor = std::make_unique<OskaveraAudioProcessor>();
    // No value here is a default, so a parser that fell back to the default would be caught as
    // well.
    const std::pair<const char*, float> parameters[] = { { "cut1", 1234.0f }, { "mix0", 57.3f }, { "level2", -4.5f },
                                                         { "out", 2.0f } };
    for (const auto& [id, value] : parameters)
    {
        auto* p = processor->parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
        // Read back after setting, because the conversion may round; the parsed results are then
        // compared exactly.
        const float before = p->getValue();
        // The last two look like ordinary numbers but overflow to infinity when read, so checking
        // the text for "nan" or "inf" would not be enough.
        for (const char* text : { "nan", "NaN", "inf", "-inf", "1e999", "-1e999" })
        {
            // Parsing only returns a value and sets nothing. Returning the current one means that
            // a host which then applies it changes nothing.
            const float parsed = p->getValueForText (text);
            EXPECT_TRUE (std::isfinite (parsed)) << id << " " << text;
            EXPECT_EQ (parsed, before) << id << " " << text;
        }
        EXPECT_TRUE (std::isfinite (processor->parameters.getRawParameterValue (id)->load())) << id;
    }
}

// A host may run with a numeric locale whose decimal point is a comma; texts and parsing must not care.
TEST (ParameterTexts, TextsAndParsingIgnoreTheNumericLocale)
{
    // A null locale only queries. The name is copied because a later setlocale call may overwrite
    // the returned string.
    const std::string previous = std::setlocale (LC_NUMERIC, nullptr);
    ASSERT_NE (std::setlocale (LC_NUMERIC, "es_ES.UTF-8"), nullptr) << "scripts/deps.sh generates es_ES.UTF-8";
    char probe[16];
    // Proves that the C library now writes a decimal comma; without this the checks below could
    // pass without testing anything.
    std::snprintf (probe, sizeof (probe), "%g", 1.5);
    ASSERT_STREQ (probe, "1,5") << "the locale in force must write a decimal comma";

    setLanguage (true);
    auto processor = std::make_unique<OskaveraAudioProcessor>();
    auto* mix = processor->parameters.getParameter ("mix0");
    // English texts must keep their point although the C library would print a comma.
    EXPECT_EQ (osv::percentText (57.3f, 0), "57.3 %");
    EXPECT_EQ (osv::frequencyText (1234.5f, 0), "1.23 kHz");
    EXPECT_EQ (osv::decibelText (-2.5f, 0), "-2.5 dB");
    EXPECT_NEAR (mix->convertFrom0to1 (mix->getValueForText ("57.3 %")), 57.3f, 1e-3f);
    setLanguage (false);
    EXPECT_EQ (osv::percentText (57.3f, 0), "57,3 %");
    // What the Spanish text shows reads back as the same value.
    EXPECT_NEAR (mix->convertFrom0to1 (mix->getValueForText ("57,3 %")), 57.3f, 1e-3f);
    setLanguage (true);
    // The locale belongs to the whole process, so later tests would inherit the comma.
    std::setlocale (LC_NUMERIC, previous.c_str());
}

// Validators and hosts list programs by name; an unnamed one fails their scan.
TEST (ParameterLayout, TheOneProgramCarriesThePluginsName)
{
    osvtest::initialiseJuce();
    OskaveraAudioProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "OSKAVERA");
}
