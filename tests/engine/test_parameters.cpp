#include "appearance/Prefs.h"
#include "engine/Parameters.h"

#include <gtest/gtest.h>

namespace
{
void setLanguage (bool english)
{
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
        juce::String (*format) (float, int);
        float value;
        const char* english;
        const char* spanish;
    };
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
    for (bool english : { true, false })
    {
        setLanguage (english);
        for (const auto& c : cases)
            EXPECT_EQ (c.format (c.value, 0), juce::String (english ? c.english : c.spanish)) << c.what;
    }
}

TEST (ParameterTexts, ParsingAcceptsCommasPointsAndKilo)
{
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
    EXPECT_EQ (osv::decibelGain (-100.0f), 0.0f);
    EXPECT_EQ (osv::decibelGain (-240.0f), 0.0f);
}
