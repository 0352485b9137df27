#pragma once
// How a hosted plug-in's audio channels meet a band's. A band is mono or stereo; a plug-in may take
// one or two main channels in and give one or two out, and may have further input buses
// (sidechains) that nothing is routed to:
//
//   plug-in         mono band                       stereo band
//   1 in, 1 out     as it is                        two instances, one per channel
//   1 in, 2 out     the mean of its outputs         the mean of left and right in
//   2 in, 1 out     the band on both inputs         its output on both channels
//   2 in, 2 out     refused                         as it is
//
// Sidechain inputs are fed silence, as a DAW does when nothing is routed to them; outputs past the
// main ones are dropped. fitToBand works a plan out once on the message thread (it sets the
// plug-in's buses); runPlanned applies it on the audio thread.

#include <juce_audio_processors/juce_audio_processors.h>

namespace osv
{
struct ChannelPlan
{
    static constexpr int kMaxChannels = 16;  // a plug-in with more channels than this is refused

    int band = 2;       // the band's channels: 1 or 2
    int ins = 2;        // main input channels the plug-in takes: 1 or 2
    int outs = 2;       // main output channels it gives: 1 or 2
    int totalIns = 2;   // every input channel, sidechains included
    int totalOuts = 2;  // every output channel
    bool twin = false;  // a 1-in/1-out plug-in in a stereo band: a second instance runs the right channel

    // The channels of the buffer one instance is handed.
    int bufferChannels() const noexcept { return juce::jmax (totalIns, totalOuts); }

    bool operator== (const ChannelPlan& other) const noexcept;
    bool operator!= (const ChannelPlan& other) const noexcept { return ! operator== (other); }
};

// Message thread. Sets the instance's buses for the first shape of the table above that it accepts,
// in the order of the table's column (the plug-in's own width first), and fills `plan`. Returns an
// empty string, or why the instance cannot run in a band of `bandChannels` (a SlotInfo code). An LV2
// plug-in is refused when it has a CV port, or when the buses JUCE grants it leave a required audio
// port unconnected (JUCE hands such ports no memory).
juce::String fitToBand (juce::AudioPluginInstance& instance, int bandChannels, ChannelPlan& plan);

// Audio thread: runs one block of the band (plan.band channel pointers of numSamples samples, in
// place) through the instance and, for a twin plan, the right channel through `twin`. `scratch`
// holds ChannelPlan::kMaxChannels channels of at least numSamples samples; `midi` is cleared after
// each instance. No allocation, no lock.
void runPlanned (juce::AudioPluginInstance& instance, juce::AudioPluginInstance* twin, const ChannelPlan& plan,
                 float* const* band, int numSamples, float* const* scratch, juce::MidiBuffer& midi) noexcept;
} // namespace osv
