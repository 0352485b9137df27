/*
 * Translates between the BANDS tree of a state document and slot entries. Reading makes two
 * passes: the first fills a band-by-slot grid with pointers to the winning elements, the second
 * turns that grid into entries. Writing edits the tree in place, clearing the slot before
 * inserting the new element. Both directions find elements through the same tag and index helpers.
 * Saved plug-in state travels through them as text; turning it into bytes is a separate step with
 * its own checks.
 */
#include "session/SessionSlots.h"

namespace osv
{
namespace
{
// A missing index gives -1, which the range checks in readSlots reject and which never sorts after
// a real slot in putSlot.
int indexOf (const juce::XmlElement& e)
{
    return e.hasAttribute ("index") ? e.getStringAttribute ("index").getIntValue() : -1;
}

bool isTag (const juce::XmlElement& e, const char* tag)
{
    return e.getTagName().equalsIgnoreCase (tag);
}

juce::XmlElement* childTagged (const juce::XmlElement& parent, const char* tag)
{
    for (auto* child : parent.getChildIterator())
        if (isTag (*child, tag))
            return child;
    return nullptr;
}
} // namespace

std::vector<SlotEntry> readSlots (const juce::XmlElement& document)
{
    // A later SLOT with the same indices wins: remember the winners, then read only those.
    const juce::XmlElement* chosen[kSessionBands][kSessionSlots] {};

    if (auto* bands = childTagged (document, "BANDS"))
        for (auto* band : bands->getChildIterator())
        {
            const auto b = indexOf (*band);
            if (! isTag (*band, "BAND") || b < 0 || b >= kSessionBands)
                continue;

            for (auto* slot : band->getChildIterator())
            {
                const auto s = indexOf (*slot);
                // A SLOT without a PLUGIN is no candidate, so it cannot displace an earlier filled
                // one.
                if (isTag (*slot, "SLOT") && s >= 0 && s < kSessionSlots && slot->getChildByName ("PLUGIN") != nullptr)
                    chosen[b][s] = slot;
            }
        }

    std::vector<SlotEntry> entries;

    for (int b = 0; b < kSessionBands; ++b)
        for (int s = 0; s < kSessionSlots; ++s)
        {
            if (chosen[b][s] == nullptr)
                continue;

            const auto& plugin = *chosen[b][s]->getChildByName ("PLUGIN");
            SlotEntry entry;
            entry.band = b;
            entry.slot = s;
            entry.on = chosen[b][s]->getBoolAttribute ("on", true);
            entry.description.loadFromXml (plugin);
            entry.stateText = plugin.getStringAttribute ("state");
            entry.unavailable = chosen[b][s]->getStringAttribute ("unavailable");

            // Tested after the winner is chosen: a later SLOT with a nameless plug-in therefore
            // empties the slot, even if an earlier one had a name.
            if (entry.description.name.isNotEmpty())
                entries.push_back (std::move (entry));
        }

    return entries;
}

std::unique_ptr<juce::XmlElement> slotElement (const SlotEntry& entry)
{
    auto slot = std::make_unique<juce::XmlElement> ("SLOT");
    slot->setAttribute ("index", entry.slot);
    slot->setAttribute ("on", entry.on ? 1 : 0);
    if (entry.unavailable.isNotEmpty())
        slot->setAttribute ("unavailable", entry.unavailable);
    auto plugin = entry.description.createXml();
    plugin->setAttribute ("state", entry.stateText);
    // The parent element takes ownership of the raw pointer.
    slot->addChildElement (plugin.release());
    return slot;
}

void putSlot (juce::XmlElement& document, const SlotEntry& entry)
{
    auto* bands = childTagged (document, "BANDS");

    if (bands == nullptr)
    {
        // The bands stand after the parameters and before the remembered crossovers.
        bands = new juce::XmlElement ("BANDS");
        // Stays -1 when there is no CORTES, and insertChildElement then appends.
        int position = -1;
        for (int i = 0; i < document.getNumChildElements() && position < 0; ++i)
            if (isTag (*document.getChildElement (i), "CORTES"))
                position = i;
        document.insertChildElement (bands, position);
    }

    juce::XmlElement* target = nullptr;

    for (auto* band : bands->getChildIterator())
    {
        if (! isTag (*band, "BAND") || indexOf (*band) != entry.band)
            continue;

        for (auto* slot = band->getFirstChildElement(); slot != nullptr;)
        {
            // Fetched before the removal, which deletes the element and its link to the next one.
            auto* next = slot->getNextElement();
            if (isTag (*slot, "SLOT") && indexOf (*slot) == entry.slot)
                band->removeChildElement (slot, true);
            slot = next;
        }

        // The loop goes on after a match: the slot is cleared from every BAND with this index, and
        // the last of them receives the entry.
        target = band;
    }

    if (target == nullptr)
    {
        target = bands->createNewChildElement ("BAND");
        target->setAttribute ("index", entry.band);
    }

    // Kept in slot order.
    int position = -1;
    // With slots 0, 2 and 5 present, slot 3 gets position 2, just before 5; slot 7 finds nothing
    // greater and is appended.
    for (int i = 0; i < target->getNumChildElements() && position < 0; ++i)
        if (indexOf (*target->getChildElement (i)) > entry.slot)
            position = i;

    // A slot put in has no reason yet: the restore tries its plug-in.
    auto fresh = entry;
    fresh.unavailable.clear();
    target->insertChildElement (slotElement (fresh).release(), position);
}

bool decodeState (const juce::String& text, juce::MemoryBlock& state)
{
    static constexpr int kMaxCountDigits = 10;
    static constexpr int kBitsPerCharacter = 6;
    state.reset();
    const auto dot = text.indexOfChar ('.');

    // Ten digits at most, so the count fits in 64 bits.
    if (dot <= 0 || dot > kMaxCountDigits || ! text.substring (0, dot).containsOnly ("0123456789"))
        return false;

    const auto count = text.substring (0, dot).getLargeIntValue();
    const auto available = (juce::int64) (text.length() - dot - 1) * kBitsPerCharacter / 8;

    // Compared before decoding, because fromBase64Encoding sizes the block from the count. Four
    // characters hold 4 * 6 / 8 = 3 bytes, so "5.abcd" is refused here: 5 exceeds 3 + 1.
    if (count > available + 1 || ! state.fromBase64Encoding (text))
    {
        state.reset();
        return false;
    }

    return true;
}
} // namespace osv
