#pragma once
// The plug-in slots of an "OSKAVERA" state document: BANDS > BAND index > SLOT index/on/unavailable >
// PLUGIN (a juce::PluginDescription with its saved state in "state"). The one reading and writing of
// them, for the processor's saved state and the renderer's state files alike. Stateless functions
// over documents the caller owns; any thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace osv
{
// The band and slot grid a state document numbers.
inline constexpr int kSessionBands = 5;
inline constexpr int kSessionSlots = 8;

// One filled slot: its plug-in's description and its saved state as the document holds it.
struct SlotEntry
{
    int band = 0;
    int slot = 0;
    bool on = true;
    juce::PluginDescription description;
    juce::String stateText;  // juce::MemoryBlock::toBase64Encoding form; "0." for no state
    // Why the slot holds a placeholder, one of the codes below; empty while its plug-in runs. For the
    // reader of a session only: a restore tries the plug-in again.
    juce::String unavailable;
    static constexpr const char* kCannotLoad = "cannot-load";
    static constexpr const char* kNoAudioInput = "no-audio-input";
    static constexpr const char* kNoAudioOutput = "no-audio-output";
    static constexpr const char* kRefusesMono = "refuses-mono";
    static constexpr const char* kRefusesStereo = "refuses-stereo";
    static constexpr const char* kUnconnectedPorts = "unconnected-ports";  // ports JUCE leaves unconnected
};

// The slots as a restore takes them: indices in range, a later SLOT for the same indices winning,
// "on" true when missing, a slot whose plug-in has no name left out (it is an empty slot). Ordered by
// band, then slot. Tags are read in any letter case.
std::vector<SlotEntry> readSlots (const juce::XmlElement& document);

// The SLOT element of an entry: index, on, unavailable when there is a reason, then the PLUGIN.
std::unique_ptr<juce::XmlElement> slotElement (const SlotEntry& entry);

// Puts the entry into its slot, replacing whatever the document had there and keeping the slots in
// order; adds "BANDS" (before "CORTES") and the "BAND" if missing. The entry's reason is not written:
// a restore tries the plug-in put in.
void putSlot (juce::XmlElement& document, const SlotEntry& entry);

// The state text decoded, or false with an empty block when it is damaged: a byte count that is not
// a plain decimal number, or larger than the text can hold, never turns into an allocation.
bool decodeState (const juce::String& text, juce::MemoryBlock& state);
} // namespace osv
