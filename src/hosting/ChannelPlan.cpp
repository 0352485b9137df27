#include "hosting/ChannelPlan.h"
#include "hosting/SlotInfo.h"
#include "library/Lv2Format.h"

#include <iterator>

namespace osv
{
namespace
{
struct Shape
{
    int ins, outs;
    bool twin;
};

// In order of preference: the plug-in's own width first, then what keeps the band's channels apart.
// A stereo plug-in stays out of a mono band: folding its two outputs into one would undo what it does.
constexpr Shape kMonoBandShapes[] = { { 1, 1, false }, { 1, 2, false }, { 2, 1, false } };
constexpr Shape kStereoBandShapes[] = { { 2, 2, false }, { 1, 1, true }, { 1, 2, false }, { 2, 1, false } };

// The main-bus sets of n channels a plug-in may take: the usual one; n discrete channels (an LV2
// plug-in whose audio ports name no channels); and the set the bus has now when it has n channels
// (an LV2 plug-in whose only port is designated left).
juce::Array<juce::AudioChannelSet> setsOf (int n, const juce::AudioChannelSet& current)
{
    juce::Array<juce::AudioChannelSet> sets { juce::AudioChannelSet::canonicalChannelSet (n),
                                              juce::AudioChannelSet::discreteChannels (n) };
    if (current.size() == n)
        sets.addIfNotAlreadyThere (current);
    return sets;
}

void runOne (juce::AudioPluginInstance& instance, const ChannelPlan& plan, int bandChannels, float* const* band,
             int n, float* const* scratch, juce::MidiBuffer& midi) noexcept
{
    const int channels = juce::jmin (plan.bufferChannels(), ChannelPlan::kMaxChannels);
    float* pointers[ChannelPlan::kMaxChannels];
    for (int c = 0; c < channels; ++c)
        pointers[c] = c < bandChannels ? band[c] : scratch[c];

    if (plan.ins == 1 && bandChannels == 2)
        for (int i = 0; i < n; ++i)
            band[0][i] = 0.5f * (band[0][i] + band[1][i]);
    else if (plan.ins == 2 && bandChannels == 1)
        juce::FloatVectorOperations::copy (pointers[1], band[0], n);

    // Sidechains: nothing is routed to them.
    for (int c = plan.ins; c < juce::jmin (plan.totalIns, channels); ++c)
        juce::FloatVectorOperations::clear (pointers[c], n);

    juce::AudioBuffer<float> view (pointers, channels, n);  // refers to the memory above: no copy, no allocation
    instance.processBlock (view, midi);
    midi.clear();

    if (plan.outs == 2 && bandChannels == 1)
        for (int i = 0; i < n; ++i)
            band[0][i] = 0.5f * (band[0][i] + pointers[1][i]);
    else if (plan.outs == 1 && bandChannels == 2)
        juce::FloatVectorOperations::copy (band[1], band[0], n);
}
} // namespace

bool ChannelPlan::operator== (const ChannelPlan& other) const noexcept
{
    return band == other.band && ins == other.ins && outs == other.outs && totalIns == other.totalIns
           && totalOuts == other.totalOuts && twin == other.twin;
}

juce::String fitToBand (juce::AudioPluginInstance& instance, int bandChannels, ChannelPlan& plan)
{
    const auto original = instance.getBusesLayout();
    // Instruments and other plug-ins without an audio input (or output) cannot sit in a band.
    if (original.inputBuses.isEmpty())
        return SlotInfo::kNoAudioInput;
    if (original.outputBuses.isEmpty())
        return SlotInfo::kNoAudioOutput;

    const auto& description = instance.getPluginDescription();
    Lv2Ports ports;
    const bool lv2 = description.pluginFormatName == Lv2Format::kName
                     && Lv2Format::portsOf (description.fileOrIdentifier, ports);
    if (lv2 && ports.requiredCv > 0)
        return SlotInfo::kUnconnectedPorts;

    bool portsLeftOut = false;
    const Shape* const shapes = bandChannels == 1 ? kMonoBandShapes : kStereoBandShapes;
    const size_t shapeCount = bandChannels == 1 ? std::size (kMonoBandShapes) : std::size (kStereoBandShapes);
    for (size_t k = 0; k < shapeCount; ++k)
        for (const bool keepOtherBuses : { false, true })  // switched off if it allows, else fed silence
            for (const auto& inSet : setsOf (shapes[k].ins, original.getMainInputChannelSet()))
                for (const auto& outSet : setsOf (shapes[k].outs, original.getMainOutputChannelSet()))
                {
                    const auto& shape = shapes[k];
                    auto layout = original;
                    layout.inputBuses.getReference (0) = inSet;
                    layout.outputBuses.getReference (0) = outSet;
                    if (! keepOtherBuses)
                    {
                        for (int i = 1; i < layout.inputBuses.size(); ++i)
                            layout.inputBuses.getReference (i) = juce::AudioChannelSet::disabled();
                        for (int i = 1; i < layout.outputBuses.size(); ++i)
                            layout.outputBuses.getReference (i) = juce::AudioChannelSet::disabled();
                    }

                    if (! instance.setBusesLayout (layout)
                        || instance.getMainBusNumInputChannels() != shape.ins
                        || instance.getMainBusNumOutputChannels() != shape.outs)
                        continue;

                    const int totalIns = instance.getTotalNumInputChannels();
                    const int totalOuts = instance.getTotalNumOutputChannels();
                    if (totalIns > ChannelPlan::kMaxChannels || totalOuts > ChannelPlan::kMaxChannels)
                        continue;

                    if (lv2 && (totalIns < ports.requiredAudioIns || totalIns > ports.audioIns
                                || totalOuts < ports.requiredAudioOuts || totalOuts > ports.audioOuts))
                    {
                        portsLeftOut = true;
                        continue;
                    }

                    plan.band = bandChannels;
                    plan.ins = shape.ins;
                    plan.outs = shape.outs;
                    plan.totalIns = totalIns;
                    plan.totalOuts = totalOuts;
                    plan.twin = shape.twin;
                    return {};
                }

    if (portsLeftOut)
        return SlotInfo::kUnconnectedPorts;
    return bandChannels == 1 ? SlotInfo::kRefusesMono : SlotInfo::kRefusesStereo;
}

void runPlanned (juce::AudioPluginInstance& instance, juce::AudioPluginInstance* twin, const ChannelPlan& plan,
                 float* const* band, int numSamples, float* const* scratch, juce::MidiBuffer& midi) noexcept
{
    if (! plan.twin)
    {
        runOne (instance, plan, plan.band, band, numSamples, scratch, midi);
        return;
    }

    // Each instance runs one channel as a mono band would.
    auto single = plan;
    single.band = 1;
    single.twin = false;
    runOne (instance, single, 1, band, numSamples, scratch, midi);
    if (twin != nullptr)
        runOne (*twin, single, 1, band + 1, numSamples, scratch, midi);
}
} // namespace osv
