#pragma once
// One plug-in slot of a band: empty, holding a hosted instance, or a placeholder that keeps the
// description, saved state and switch of a plug-in missing on this computer. Owns a shared
// reference to its instance. Read and written on the message thread only.

#include "hosting/ChannelPlan.h"
#include "session/SessionSlots.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace osv
{
class TwinLink;

struct SlotInfo
{
    // The plug-in in this slot; an empty name means the slot is empty.
    juce::PluginDescription description;

    // Saved plug-in state, used only while `instance` is null (placeholder for a missing plug-in).
    juce::MemoryBlock state;

    // false: the plug-in is not run, but its latency is still compensated by a plain delay.
    bool on = true;

    // Why a placeholder has no instance, as OSKAVERA saves it beside the slot (empty otherwise):
    // kCannotLoad, kNoAudioInput, kNoAudioOutput, kRefusesMono, kRefusesStereo or kUnconnectedPorts.
    juce::String unavailable;
    static constexpr const char* kCannotLoad = SlotEntry::kCannotLoad;
    static constexpr const char* kNoAudioInput = SlotEntry::kNoAudioInput;
    static constexpr const char* kNoAudioOutput = SlotEntry::kNoAudioOutput;
    static constexpr const char* kRefusesMono = SlotEntry::kRefusesMono;
    static constexpr const char* kRefusesStereo = SlotEntry::kRefusesStereo;
    static constexpr const char* kUnconnectedPorts = SlotEntry::kUnconnectedPorts;

    // The hosted instance (shared with every published chain that runs it); null when the slot is
    // empty or a placeholder.
    std::shared_ptr<juce::AudioPluginInstance> instance;

    // How the instance's channels meet the band's; with plan.twin, `twin` runs the right channel,
    // kept in step with `instance` by `link`. Everything else (window, state, parameters) is the
    // first instance's.
    ChannelPlan plan;
    std::shared_ptr<juce::AudioPluginInstance> twin;
    std::shared_ptr<TwinLink> link;

    bool isEmpty() const noexcept { return description.name.isEmpty(); }
    bool isPlaceholder() const noexcept { return ! isEmpty() && instance == nullptr; }
};
} // namespace osv
