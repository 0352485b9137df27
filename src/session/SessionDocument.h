#pragma once
// The processor's saved state read: the host's bytes are untrusted, so they are parsed with the
// depth-guarded XML reader and every part is checked before anything is applied; and the remembered
// crossover lists written. Pure: no processor, no plug-in instances; the processor applies the result
// on the message thread.

#include "session/SessionSlots.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace osv
{
struct SessionSlot
{
    bool present = false;  // the document names a plug-in for this slot
    juce::PluginDescription description;
    juce::MemoryBlock state;
    bool on = true;
};

struct SessionDocument
{
    static constexpr int kBands = kSessionBands, kSlots = kSessionSlots;
    static constexpr int kMaxEditorSide = 20000;

    std::unique_ptr<juce::XmlElement> parameters;  // the root with BANDS, CORTES and the size removed
    bool hasSize = false;
    int width = 0, height = 0;
    bool hasBands = false;
    SessionSlot slots[kBands][kSlots];
    bool cutsValid[4] {};      // per band count 2 .. 5
    double cuts[4][4] {};      // ordered

    // False, with nothing to apply, for unreadable data or a root other than rootType (any case).
    bool read (const void* data, int sizeInBytes, const juce::String& rootType);
};

// The framework's binary XML wrapper (copyXmlToBinary) read through the guarded parser.
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes);

// The "CORTES" element of the remembered crossover lists: one "N" per band count 2 .. 5 whose list is
// valid, with the crossovers as the shortest decimal text that reads back as the same double (so that
// they survive any number of save and restore cycles bit for bit).
std::unique_ptr<juce::XmlElement> cutsElement (const double (&cuts)[4][4], const bool (&valid)[4]);
} // namespace osv
