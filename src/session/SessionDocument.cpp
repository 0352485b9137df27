#include "session/SessionDocument.h"

#include "dsp/Cuts.h"
#include "xml/GuardedXml.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace osv
{
namespace
{
constexpr juce::uint32 kBinaryXmlMagic = 0x21324356;  // the framework's copyXmlToBinary header
constexpr int kMaxCountDigits = 10;
constexpr double kMissingCut = 1000.0;  // Hz, for a remembered crossover the document lacks

int decimalAttribute (const juce::XmlElement& e, const char* name, int fallback)
{
    return e.hasAttribute (name) ? e.getStringAttribute (name).getIntValue() : fallback;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != kBinaryXmlMagic)
        return nullptr;
    const auto declared = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (declared == 0 || declared > (juce::uint32) std::numeric_limits<int>::max())
        return nullptr;
    size_t length = std::min ((size_t) declared, (size_t) sizeInBytes - 8);
    const auto* text = static_cast<const char*> (data) + 8;
    // The text ends at its terminating zero, as the framework's reader reads it.
    length = (size_t) (std::find (text, text + length, '\0') - text);
    return parseGuardedXml (text, length, length);
}

juce::MemoryBlock decodeState (const juce::String& text)
{
    juce::MemoryBlock state;
    const int dot = text.indexOfChar ('.');
    if (dot <= 0 || dot > kMaxCountDigits || ! text.substring (0, dot).containsOnly ("0123456789"))
        return state;
    const auto count = text.substring (0, dot).getLargeIntValue();
    const auto available = (juce::int64) (text.length() - dot - 1) * 6 / 8;
    if (count > available + 1)
        return state;
    if (! state.fromBase64Encoding (text))
        state.reset();
    return state;
}

bool SessionDocument::read (const void* data, int sizeInBytes, const juce::String& rootType)
{
    auto xml = parseStateBlob (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rootType))
        return false;

    if (xml->hasAttribute ("uiW") && xml->hasAttribute ("uiH"))
    {
        width = decimalAttribute (*xml, "uiW", 0);
        height = decimalAttribute (*xml, "uiH", 0);
        hasSize = width >= 1 && width <= kMaxEditorSide && height >= 1 && height <= kMaxEditorSide;
    }
    xml->removeAttribute ("uiW");
    xml->removeAttribute ("uiH");

    if (auto* bandsXml = xml->getChildByName ("BANDS"))
    {
        hasBands = true;
        // A later SLOT with the same indices wins: remember the winners, then read only those.
        const juce::XmlElement* chosen[kBands][kSlots] {};
        for (auto* band : bandsXml->getChildIterator())
        {
            if (! band->getTagName().equalsIgnoreCase ("BAND") || ! band->hasAttribute ("index"))
                continue;
            const int b = decimalAttribute (*band, "index", -1);
            if (b < 0 || b >= kBands)
                continue;
            for (auto* slot : band->getChildIterator())
            {
                if (! slot->getTagName().equalsIgnoreCase ("SLOT") || ! slot->hasAttribute ("index"))
                    continue;
                const int s = decimalAttribute (*slot, "index", -1);
                if (s >= 0 && s < kSlots && slot->getChildByName ("PLUGIN") != nullptr)
                    chosen[b][s] = slot;
            }
        }
        for (int b = 0; b < kBands; ++b)
            for (int s = 0; s < kSlots; ++s)
                if (const auto* slotXml = chosen[b][s])
                {
                    const auto* plugin = slotXml->getChildByName ("PLUGIN");
                    auto& slot = slots[b][s];
                    slot.present = true;
                    slot.description.loadFromXml (*plugin);
                    slot.on = slotXml->getBoolAttribute ("on", true);
                    slot.state = decodeState (plugin->getStringAttribute ("state"));
                }
    }

    if (auto* cortes = xml->getChildByName ("CORTES"))
    {
        for (auto* list : cortes->getChildWithTagNameIterator ("N"))
        {
            const int bandCount = decimalAttribute (*list, "bandas", 0);
            if (bandCount < 2 || bandCount > 5)
                continue;
            auto* c = cuts[bandCount - 2];
            for (int i = 0; i < bandCount - 1; ++i)
            {
                c[i] = list->getDoubleAttribute ("c" + juce::String (i), kMissingCut);
                if (! std::isfinite (c[i]))
                    c[i] = kMissingCut;  // "nan" or "inf" would poison every later ordering
            }
            ordenarCortes (c, bandCount - 1, 0);
            cutsValid[bandCount - 2] = true;
        }
    }

    // Only the first BANDS and CORTES count; none may stay behind in the parameter tree, where a
    // second one would be saved again ahead of the real one and win on the next load.
    for (auto* child = xml->getFirstChildElement(); child != nullptr;)
    {
        auto* following = child->getNextElement();
        if (child->getTagName().equalsIgnoreCase ("BANDS") || child->getTagName().equalsIgnoreCase ("CORTES"))
            xml->removeChildElement (child, true);
        child = following;
    }

    parameters = std::move (xml);
    return true;
}
} // namespace osv
