#pragma once
// Reading the processor's saved state: the host's bytes are untrusted, so they are parsed with the
// depth-guarded XML reader and every part is checked before anything is applied. Pure: no
// processor, no plug-in instances; the processor applies the result on the message thread.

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
    static constexpr int kBands = 5, kSlots = 8;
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

// A MemoryBlock's text form; a byte count that the text cannot hold gives an empty block, so a
// damaged state never turns into an allocation of the size it claims.
juce::MemoryBlock decodeState (const juce::String& text);
} // namespace osv
