#include "editor/EditorBinding.h"

namespace osv
{
namespace
{
juce::RangedAudioParameter* find (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    auto* parameter = tree.getParameter (id);
    // A wrong ID stops a debug build here, not at a later use of the null pointer.
    jassert (parameter != nullptr);
    return parameter;
}

const std::atomic<float>* findRaw (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    const auto* raw = tree.getRawParameterValue (id);
    jassert (raw != nullptr);
    return raw;
}
} // namespace

EditorBinding::EditorBinding (OskaveraAudioProcessor& p) : processor (p)
{
    auto& tree = processor.parameters;
    mode = find (tree, "mode");
    bands = find (tree, "bands");
    out = find (tree, "out");
    bypass = find (tree, "bypass");
    delta = find (tree, "delta");
    rawBands = findRaw (tree, "bands");
    for (int i = 0; i < kCuts; ++i)
    {
        const auto id = "cut" + juce::String (i + 1);
        cuts[(size_t) i] = find (tree, id);
    }
    for (int b = 0; b < kBands; ++b)
    {
        const juce::String n (b);
        auto& controls = band[(size_t) b];
        controls.solo = find (tree, "solo" + n);
        controls.mute = find (tree, "mute" + n);
        controls.bypass = find (tree, "bypass" + n);
        controls.delta = find (tree, "delta" + n);
        controls.mix = find (tree, "mix" + n);
        controls.level = find (tree, "level" + n);
        controls.rawMix = findRaw (tree, "mix" + n);
        controls.rawLevel = findRaw (tree, "level" + n);
    }
}

int EditorBinding::bandCount() const noexcept
{
    return juce::jlimit (2, kBands, (int) rawBands->load (std::memory_order_relaxed) + 2);
}

void EditorBinding::shownCuts (double (&cuts)[kCuts]) const noexcept
{
    processor.crossoversInUse (bandCount(), cuts);
}
} // namespace osv
