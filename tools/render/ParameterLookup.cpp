/*
 * Matches identifiers to hosted parameters by hashing them and comparing the decimal text with the
 * ids the host reports. findParameter() hashes the one identifier it is given and falls back on
 * weaker matches. A hash cannot be turned back, so identifierOf() hashes the entries of
 * oskaveraIdentifiers() in turn until one agrees.
 */
#include "ParameterLookup.h"

namespace osv::render
{
namespace
{
// Longer than any parameter name a plug-in gives; the name is not to be cut short.
static constexpr int kMaxNameLength = 1024;
} // namespace

juce::String vst3ParameterIdFor (const juce::String& identifier)
{
    // The wrapper clears the sign bit so that hosts which mishandle negative ids see a positive number.
    static constexpr juce::uint32 kNoSignBit = 0x7fffffffu;
    // A hash of -1 is 0xffffffff as unsigned and 2147483647 once masked.
    auto id = static_cast<juce::uint32> (identifier.hashCode()) & kNoSignBit;
    return juce::String (id);
}

const juce::StringArray& oskaveraIdentifiers()
{
    static const juce::StringArray identifiers = []
    {
        static constexpr int kNumCuts = 4;
        static constexpr int kNumBands = 5;
        juce::StringArray ids;

        for (int i = 1; i <= kNumCuts; ++i)
            ids.add ("cut" + juce::String (i));

        ids.add ("bands");
        ids.add ("mode");

        // Bands count from 0, cuts from 1: solo0 to delta0 come first, then solo1, up to delta4.
        for (int b = 0; b < kNumBands; ++b)
            for (auto* stem : { "solo", "mute", "bypass", "mix", "level", "delta" })
                ids.add (juce::String (stem) + juce::String (b));

        ids.add ("out");
        ids.add ("bypass");
        ids.add ("delta");
        return ids;
    }();

    return identifiers;
}

juce::HostedAudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& identifier)
{
    auto derived = vst3ParameterIdFor (identifier);
    const auto symbolId = kLv2SymbolPrefix + identifier;
    juce::HostedAudioProcessorParameter* byId = nullptr;
    juce::HostedAudioProcessorParameter* bySymbol = nullptr;
    juce::HostedAudioProcessorParameter* byName = nullptr;

    for (auto* p : instance.getParameters())
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        if (hosted == nullptr)
            continue;

        auto id = hosted->getParameterID();

        // The strongest match ends the search at once. Weaker ones are held until the loop is
        // done, so their rank decides and not the order of the parameters.
        if (id == derived)
            return hosted;

        if (byId == nullptr && id == identifier)
            byId = hosted;

        if (bySymbol == nullptr && id == symbolId)
            bySymbol = hosted;

        // Of several parameters with the same name, the first wins.
        if (byName == nullptr && hosted->getName (kMaxNameLength).equalsIgnoreCase (identifier))
            byName = hosted;
    }

    return byId != nullptr ? byId : bySymbol != nullptr ? bySymbol : byName;
}

juce::String identifierOf (const juce::HostedAudioProcessorParameter& parameter)
{
    auto id = parameter.getParameterID();

    for (auto& identifier : oskaveraIdentifiers())
        if (vst3ParameterIdFor (identifier) == id)
            return identifier;

    // When no entry agrees, an id such as "sym:gain" comes back unchanged.
    return id;
}
} // namespace osv::render
