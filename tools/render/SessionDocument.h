// Reads and edits the bands of an "OSKAVERA" state document (BANDS > BAND index > SLOT index/on > PLUGIN), and
// reads and writes the state files of --state and --save-state (that document as XML text).
// Stateless functions over documents the caller owns; main (message) thread.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace osv::render
{
// One filled slot: its plug-in's description and its saved state as the document holds it.
struct SlotEntry
{
    int band = 0;
    int slot = 0;
    bool on = true;
    juce::PluginDescription description;
    juce::String stateText;   // juce::MemoryBlock::toBase64Encoding form; "0." for no state
    // Why OSKAVERA holds the plug-in as a placeholder, as it saved it ("refuses-stereo", ...); empty while it
    // runs the plug-in, and never written back (OSKAVERA tries the plug-in again when it restores the slot).
    juce::String unavailable;
};

// The slots as OSKAVERA restores them: indices in range, a later SLOT for the same indices winning, "on" true
// when missing. Ordered by band, then slot.
std::vector<SlotEntry> slotsOf (const juce::XmlElement& document);

// Puts the entry into its slot, replacing whatever the document had there; adds "BANDS" and the "BAND" if missing.
void putSlot (juce::XmlElement& document, const SlotEntry& entry);

// The state text decoded, or false when it is damaged (including a byte count that the text cannot hold).
bool decodeSlotState (const juce::String& text, juce::MemoryBlock& state);

// The largest state file read. OSKAVERA's own part is small; the rest is the saved states of up to 40 hosted
// plug-ins, which are rarely more than a few hundred kilobytes each.
static constexpr size_t kMaxStateFileBytes = 64u << 20;

// The document of a --state file, read through the project's guarded XML reader; nullptr with a message when it
// is missing, not a regular file, larger than kMaxStateFileBytes, not XML that the guarded reader accepts, or not
// an OSKAVERA state.
std::unique_ptr<juce::XmlElement> readStateFile (const juce::File& file, juce::String& error);

// Checks that a state file can be written there (its folder exists, it is not a folder), before any work is done.
bool checkStateTarget (const juce::File& target, juce::String& error);

// Writes the document as XML text through a temporary file beside the target, renamed only when complete.
bool writeStateFile (const juce::XmlElement& document, const juce::File& target, juce::String& error);
} // namespace osv::render
