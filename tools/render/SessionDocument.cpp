/*
 * Turns the nested band and slot elements of a state document into a flat, ordered list and puts
 * single entries back, and moves whole documents between memory and disk. Reading and editing
 * share the same tag and index matching, so an entry that was put replaces the elements a later
 * read would have found. The list holds copies, so it stays valid while the document is edited.
 * File reading goes from cheap checks to parsing, each with its own message; writing reaches the
 * target only after the complete text is in a temporary file.
 */
#include "SessionDocument.h"

#include "FileChecks.h"
#include "RenderOptions.h"
#include "TemporaryOutput.h"

#include "xml/GuardedXml.h"

namespace osv::render
{
namespace
{
const char* const kDocumentTag = "OSKAVERA";
static constexpr size_t kBytesPerMegabyte = 1 << 20;

// A missing index gives -1, which fits no band or slot. Falling back to 0 would turn an element
// without an index into the first band or slot.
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

std::vector<SlotEntry> slotsOf (const juce::XmlElement& document)
{
    // One pointer per position, all null at first. The pointers refer to elements inside the
    // document, which must not change until the entries have been copied out below.
    const juce::XmlElement* chosen[kOskaveraBands][kOskaveraSlotsPerBand] {};

    if (auto* bands = childTagged (document, "BANDS"))
        for (auto* band : bands->getChildIterator())
        {
            const auto b = indexOf (*band);
            if (! isTag (*band, "BAND") || b < 0 || b >= kOskaveraBands)
                continue;

            for (auto* slot : band->getChildIterator())
            {
                const auto s = indexOf (*slot);
                // The range check has to come before the table is indexed. A SLOT without a PLUGIN
                // is passed over here, so it does not displace an earlier filled one with the same
                // indices.
                if (isTag (*slot, "SLOT") && s >= 0 && s < kOskaveraSlotsPerBand && slot->getChildByName ("PLUGIN") != nullptr)
                    chosen[b][s] = slot;
            }
        }

    std::vector<SlotEntry> entries;

    // Walking the table rather than the document gives the band and slot order, whatever the order
    // in the XML. The name is tested only now, after the last SLOT has won: if a named plug-in is
    // followed by a nameless one for the same position, the slot counts as empty.
    for (int b = 0; b < kOskaveraBands; ++b)
        for (int s = 0; s < kOskaveraSlotsPerBand; ++s)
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

            // OSKAVERA drops a slot whose plug-in has no name when it saves again.
            if (entry.description.name.isNotEmpty())
                entries.push_back (entry);
        }

    return entries;
}

void putSlot (juce::XmlElement& document, const SlotEntry& entry)
{
    auto* bands = childTagged (document, "BANDS");

    if (bands == nullptr)
    {
        // OSKAVERA writes its bands after the parameters and before the remembered crossovers.
        bands = new juce::XmlElement ("BANDS");
        // An index of -1 makes insertChildElement append, which is what happens when there is no
        // CORTES element.
        int position = -1;
        for (int i = 0; i < document.getNumChildElements() && position < 0; ++i)
            if (isTag (*document.getChildElement (i), "CORTES"))
                position = i;
        document.insertChildElement (bands, position);
    }

    juce::XmlElement* target = nullptr;

    // The loop does not stop at the first match: a document may hold several BAND elements with
    // this index, and the old slot has to go from all of them, or a leftover could win over the
    // new one. The last matching band receives the new slot.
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

        target = band;
    }

    if (target == nullptr)
    {
        target = bands->createNewChildElement ("BAND");
        target->setAttribute ("index", entry.band);
    }

    auto* slot = new juce::XmlElement ("SLOT");
    slot->setAttribute ("index", entry.slot);
    slot->setAttribute ("on", entry.on ? 1 : 0);
    auto plugin = entry.description.createXml();
    plugin->setAttribute ("state", entry.stateText);
    // The slot element takes ownership of the plug-in element, hence the release. The slot itself
    // passes to the band in the insert below.
    slot->addChildElement (plugin.release());

    // Kept in slot order, as OSKAVERA writes them.
    int position = -1;
    // Finds the first child with a higher index. With slots 0, 2 and 3 present, slot 1 gets
    // position 1 and lands before slot 2; slot 4 finds none and is appended.
    for (int i = 0; i < target->getNumChildElements() && position < 0; ++i)
        if (indexOf (*target->getChildElement (i)) > entry.slot)
            position = i;

    target->insertChildElement (slot, position);
}

bool decodeSlotState (const juce::String& text, juce::MemoryBlock& state)
{
    // The text starts with the byte count; a count that the text cannot hold must not become an allocation.
    static constexpr int kMaxCountDigits = 10;
    static constexpr int kBitsPerCharacter = 6;
    state.reset();
    const auto dot = text.indexOfChar ('.');

    // Refuses text with no dot, with nothing before the dot, or with more than ten characters
    // there. Ten digits fit easily into the 64-bit count read next.
    if (dot <= 0 || dot > kMaxCountDigits)
        return false;

    const auto count = text.substring (0, dot).getLargeIntValue();
    // Each character carries six bits, so four characters after the dot hold 4 * 6 / 8 = 3 bytes.
    // "100." followed by four characters is refused, as 100 is more than 3 + 1, before
    // fromBase64Encoding sizes the block by it. "0." passes with a count of 0.
    const auto available = (juce::int64) (text.length() - dot - 1) * kBitsPerCharacter / 8;

    if (count < 0 || count > available + 1 || ! state.fromBase64Encoding (text))
    {
        // Decoding may have filled part of the block before it failed; the caller gets an empty
        // one.
        state.reset();
        return false;
    }

    return true;
}

std::unique_ptr<juce::XmlElement> readStateFile (const juce::File& file, juce::String& error)
{
    const auto path = file.getFullPathName();
    const auto kind = kindOf (file);

    if (kind != FileKind::regular)
    {
        error = kind == FileKind::missing ? "state file not found: " + path
              : kind == FileKind::folder  ? "state file is a folder: " + path
                                          : "state file " + path + " is " + kNotARegularFile;
        return nullptr;
    }

    // A file of exactly the limit is still accepted. The division turns the byte limit into the 64
    // shown in the message.
    if (file.getSize() > (juce::int64) kMaxStateFileBytes)
    {
        error = "state file " + path + " is larger than " + juce::String (kMaxStateFileBytes / kBytesPerMegabyte)
                + " MB, which no OSKAVERA state is";
        return nullptr;
    }

    // An empty file would fail in the parser as well, but with the long message about malformed
    // XML.
    if (file.getSize() == 0)
    {
        error = "cannot read state file " + path + ": it is empty";
        return nullptr;
    }

    // The guarded reader reads regular files only, never more than the bound, and refuses what could hang or
    // crash the XML parser (nesting beyond a few dozen levels, document types, instructions inside elements).
    auto document = readGuardedXmlFile (file, kMaxStateFileBytes);

    if (document == nullptr)
    {
        error = "cannot read state file " + path + ": it is not well-formed XML, or holds XML that is not read "
                "here (invalid UTF-8, a document type or entities, processing instructions inside elements, "
                "elements nested more than " + juce::String (kMaxXmlNesting) + " deep)";
        return nullptr;
    }

    if (! document->getTagName().equalsIgnoreCase (kDocumentTag))
    {
        error = path + " is not an OSKAVERA state (its root element is <" + document->getTagName()
                + ">, not <OSKAVERA>)";
        return nullptr;
    }

    return document;
}

// Looks only at what exists and creates nothing, so writeStateFile can still fail later, for
// example for lack of write permission.
bool checkStateTarget (const juce::File& target, juce::String& error)
{
    if (target.isDirectory())
    {
        error = "--save-state names a folder: " + target.getFullPathName();
        return false;
    }

    if (! target.getParentDirectory().isDirectory())
    {
        error = "folder for --save-state does not exist: " + target.getParentDirectory().getFullPathName();
        return false;
    }

    return true;
}

bool writeStateFile (const juce::XmlElement& document, const juce::File& target, juce::String& error)
{
    // Declared outside the inner block so that it outlives the stream. The block closes the file
    // before replaceTarget, since Windows does not normally rename a file that is still open.
    TemporaryOutput temporary (target);
    {
        juce::FileOutputStream stream (temporary.getFile());

        if (stream.failedToOpen())
        {
            error = "cannot write in " + target.getParentDirectory().getFullPathName() + ": "
                    + stream.getStatus().getErrorMessage();
            return false;
        }

        document.writeTo (stream);
        // The stream buffers its output and writeTo returns no result, so a full disk may show
        // only after the flush. The status is therefore checked here, while the target is still
        // untouched.
        stream.flush();

        if (stream.getStatus().failed())
        {
            error = "writing " + temporary.getFile().getFullPathName() + " failed: " + stream.getStatus().getErrorMessage();
            return false;
        }
    }

    if (! temporary.replaceTarget())
    {
        error = "cannot replace " + target.getFullPathName();
        return false;
    }

    return true;
}
} // namespace osv::render
