// Reads and writes the state files of --state and --save-state: an "OSKAVERA" state document as XML text
// (its slots are read and edited through session/SessionSlots.h). Main (message) thread.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace osv::render
{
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
