/*
 * Converts the library's known plug-ins, blacklist, chosen folders and favourites to one XML
 * document and back, and moves that document to and from disk. Loading is read, then restore;
 * saving is createXml, then write. Both directions rely on the same tag and attribute names, so a
 * name changed in one must change in the other.
 */
#include "library/ListFile.h"

#include "xml/GuardedXml.h"

namespace osv
{
namespace
{
// Appends every piece of text between "\n"s, empty pieces included; an empty text adds nothing.
void appendLines (const juce::String& text, juce::StringArray& lines)
{
    // Without this return the loop would meet the terminator at once and add one empty line.
    if (text.isEmpty())
        return;

    auto start = text.getCharPointer();

    // The loop has no end condition because the terminator must still close the last piece:
    // "a\n\nb" gives "a", "" and "b".
    for (auto p = start;; ++p)
    {
        const auto c = *p;

        if (c == '\n' || c == 0)
        {
            lines.add (juce::String (start, p));

            if (c == 0)
                break;

            start = p + 1;
        }
    }
}

// JUCE's known list puts every description it adds in front of the others, so the descriptions are
// handed over from last to first to keep the file's order. Only the first kMaxKnownPlugins count.
void restoreKnownPlugins (const juce::XmlElement& known, juce::KnownPluginList& knownList)
{
    juce::XmlElement ordered ("KNOWNPLUGINS");
    // Borrowed pointers into `known`; the elements are copied below because an XmlElement owns its
    // children.
    juce::Array<const juce::XmlElement*> descriptions;

    for (auto* child : known.getChildIterator())
    {
        if (child->hasTagName ("BLACKLISTED"))
            ordered.addChildElement (new juce::XmlElement (*child));
        else if (child->hasTagName ("PLUGIN") && descriptions.size() < ListFile::kMaxKnownPlugins)
            descriptions.add (child);
    }

    // A, B, C in the file are handed over as C, B, A, and end up as A, B, C again.
    for (int i = descriptions.size(); --i >= 0;)
        ordered.addChildElement (new juce::XmlElement (*descriptions.getUnchecked (i)));

    knownList.recreateFromXml (ordered);
}
} // namespace

std::unique_ptr<juce::XmlElement> ListFile::createXml (const juce::KnownPluginList& knownList,
                                                       const std::map<juce::String, juce::String>& folderOverrides,
                                                       const juce::StringArray& favouriteIds)
{
    auto document = std::make_unique<juce::XmlElement> ("OSKAVERAPLUGINS");
    document->addChildElement (knownList.createXml().release());

    for (const auto& [formatName, folders] : folderOverrides)
    {
        auto* paths = document->createNewChildElement ("PATHS");
        paths->setAttribute ("format", formatName);
        paths->setAttribute ("value", folders);
    }

    auto* favourites = document->createNewChildElement ("FAVORITES");
    const auto joined = favouriteIds.joinIntoString ("\n");

    if (joined.isNotEmpty())
        favourites->addTextElement (joined);

    return document;
}

void ListFile::restore (const juce::XmlElement& document,
                        juce::KnownPluginList& knownList,
                        std::map<juce::String, juce::String>& folderOverrides,
                        juce::StringArray& favouriteIds)
{
    // Cleared here because a document without KNOWNPLUGINS never reaches restoreKnownPlugins, and
    // old entries would stay.
    knownList.clear();
    knownList.clearBlacklistedFiles();
    folderOverrides.clear();
    favouriteIds.clear();

    if (auto* known = document.getChildByName ("KNOWNPLUGINS"))
        restoreKnownPlugins (*known, knownList);

    // If a format has several PATHS elements, the last one wins, while several FAVORITES elements
    // add up.
    for (auto* child : document.getChildIterator())
    {
        if (child->hasTagName ("FAVORITES"))
            appendLines (child->getAllSubText(), favouriteIds);
        else if (child->hasTagName ("PATHS"))
            folderOverrides[child->getStringAttribute ("format")] = child->getStringAttribute ("value");
    }
}

std::unique_ptr<juce::XmlElement> ListFile::read (const juce::File& file)
{
    // On null, Library's constructor skips restore and starts with empty lists.
    return readGuardedXmlFile (file, kMaxBytes);
}

bool ListFile::write (const juce::XmlElement& document, const juce::File& file)
{
    // Succeeds too when the folder already exists.
    if (! file.getParentDirectory().createDirectory())
        return false;

    return document.writeTo (file);
}
} // namespace osv
