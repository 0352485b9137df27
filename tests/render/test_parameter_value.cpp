// How the renderer reads a value typed for a stepped parameter, on parameters that show their steps the ways
// real plug-ins do; the LV2 cases run through the renderer itself in test_render.cpp.

#include "Lv2PortRange.h"
#include "ParameterValue.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// A stepped parameter that shows its steps with the given texts and parses a text as the plug-in would.
class SteppedParameter : public juce::HostedAudioProcessorParameter
{
public:
    SteppedParameter (juce::StringArray stepTexts, std::function<float (const juce::String&)> parse)
        : texts (std::move (stepTexts)), valueFor (std::move (parse)) {}

    float getValue() const override { return value; }
    void setValue (float v) override { value = v; }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int) const override { return "Stepped"; }
    juce::String getLabel() const override { return {}; }
    int getNumSteps() const override { return texts.size(); }
    bool isDiscrete() const override { return true; }
    juce::String getText (float v, int) const override { return texts[juce::roundToInt (v * (float) (texts.size() - 1))]; }
    float getValueForText (const juce::String& text) const override { return valueFor (text); }
    juce::String getParameterID() const override { return "stepped"; }

private:
    juce::StringArray texts;
    std::function<float (const juce::String&)> valueFor;
    float value = 0.0f;
};

struct Typed
{
    const char* text;
    float normalised;        // what is set; -1: refused
    const char* message;     // part of the refusal
};

void check (SteppedParameter& parameter, std::initializer_list<Typed> cases)
{
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        float normalised = -1.0f;
        juce::String error;
        const bool taken = osv::render::parseParameterValue (parameter, "p", c.text, normalised, error);
        if (c.normalised >= 0.0f)
        {
            ASSERT_TRUE (taken) << error;
            EXPECT_FLOAT_EQ (normalised, c.normalised);
        }
        else
        {
            EXPECT_FALSE (taken);
            EXPECT_TRUE (error.contains (c.message)) << error;
        }
    }
}
} // namespace

// A switch whose two steps show as plain numbers (as some plug-in frameworks write them) refused "1".
TEST (ParameterValue, StepsNamedByNumbersTakeEveryNumberOfTheirRangeByValue)
{
    SteppedParameter onOff ({ "0.000000", "1.000000" }, [] (const juce::String& t) { return juce::jlimit (0.0f, 1.0f, t.getFloatValue()); });
    check (onOff, { { "1", 1.0f, "" }, { "1.0", 1.0f, "" }, { "0", 0.0f, "" }, { "0.000000", 0.0f, "" },
                    { "2", -1.0f, "is out of range for p: it takes 0.000000, 1.000000" },
                    { "-1", -1.0f, "is out of range" }, { "on", -1.0f, "is not a value of p" } });

    SteppedParameter bands ({ "2", "3", "4", "5" }, [] (const juce::String& t) { return (t.getFloatValue() - 2.0f) / 3.0f; });
    check (bands, { { "4", 2.0f / 3.0f, "" }, { "5.0", 1.0f, "" }, { "1", -1.0f, "is out of range for p: it takes 2, 3, 4, 5" },
                    { "four", -1.0f, "is not a value of p" } });

    // Labels without numbers: a number is a step index.
    SteppedParameter mode ({ "zero latency", "linear phase" }, [] (const juce::String&) { return 0.0f; });
    check (mode, { { "1", 1.0f, "" }, { "Linear Phase", 1.0f, "" }, { "2", -1.0f, "is out of range for p" },
                   { "fast", -1.0f, "is not a value of p: it takes zero latency, linear phase (or a step index 0-1)" } });
}
