#include "session/SessionDocument.h"

#include "dsp/Cuts.h"
#include "xml/GuardedXml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace osv
{
namespace
{
constexpr juce::uint32 kBinaryXmlMagic = 0x21324356;  // the framework's copyXmlToBinary header
constexpr double kMissingCut = 1000.0;  // Hz, for a remembered crossover the document lacks

int decimalAttribute (const juce::XmlElement& e, const char* name, int fallback)
{
    return e.hasAttribute (name) ? e.getStringAttribute (name).getIntValue() : fallback;
}

// The shortest decimal text that reads back as the same double (an unchanged session saves to the
// same bytes); "1000.0" rather than "1000", as the framework writes whole numbers.
juce::String exactDecimal (double value)
{
    char buffer[40];
    const auto end = std::to_chars (buffer, buffer + sizeof (buffer) - 2, value).ptr;
    juce::String text (buffer, (size_t) (end - buffer));
    if (! text.containsAnyOf (".eEn"))
        text << ".0";
    return text;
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

    for (auto* child : xml->getChildIterator())
        hasBands = hasBands || child->getTagName().equalsIgnoreCase ("BANDS");
    if (hasBands)
    {
        for (const auto& entry : readSlots (*xml))
        {
            auto& slot = slots[entry.band][entry.slot];
            slot.present = true;
            slot.description = entry.description;
            slot.on = entry.on;
            decodeState (entry.stateText, slot.state);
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
std::unique_ptr<juce::XmlElement> cutsElement (const double (&cuts)[4][4], const bool (&valid)[4])
{
    auto cortes = std::make_unique<juce::XmlElement> ("CORTES");
    for (int bandCount = 2; bandCount <= 5; ++bandCount)
    {
        if (! valid[bandCount - 2])
            continue;
        auto* list = cortes->createNewChildElement ("N");
        list->setAttribute ("bandas", bandCount);
        for (int i = 0; i < bandCount - 1; ++i)
            list->setAttribute ("c" + juce::String (i), exactDecimal (cuts[bandCount - 2][i]));
    }
    return cortes;
}
} // namespace osv
