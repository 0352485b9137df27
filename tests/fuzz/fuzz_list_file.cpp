// libFuzzer target for everything that reads a list file or a scanner reply: the guarded parse,
// restoring the library's collections from the document, and writing them back. Besides crashes,
// sanitizer reports and leaks it traps when
//   - a parsed document is nested deeper than the guard allows (the guard misjudged the parser),
//   - a list file this code wrote cannot be read again, or
//   - writing and reading do not settle: the second round trip must reproduce its input exactly.

#include "ElementDepth.h"
#include "xml/GuardedXml.h"
#include "library/ListFile.h"

#include <cstddef>
#include <cstdint>

namespace
{
juce::String roundTrip (const juce::XmlElement& document)
{
    juce::KnownPluginList known;
    std::map<juce::String, juce::String> folders;
    juce::StringArray favourites;
    osv::ListFile::restore (document, known, folders, favourites);

    for (const auto& entry : folders)
        juce::FileSearchPath (entry.second).toString();  // what the library does with a folder text

    return osv::ListFile::createXml (known, folders, favourites)->toString();
}

std::unique_ptr<juce::XmlElement> reparse (const juce::String& text)
{
    auto document = osv::parseGuardedXml (text.toRawUTF8(), text.getNumBytesAsUTF8(), osv::ListFile::kMaxBytes);
    if (document == nullptr)
        __builtin_trap();
    return document;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto document = osv::parseGuardedXml (data, size, osv::ListFile::kMaxBytes);

    if (document == nullptr)
        return 0;

    if (osvfuzz::elementDepth (*document) > osv::kMaxXmlNesting)
        __builtin_trap();

    // As a scanner reply: every child that loads as a description.
    for (auto* child : document->getChildIterator())
    {
        juce::PluginDescription description;
        if (description.loadFromXml (*child))
            description.createIdentifierString();
    }

    const auto first = roundTrip (*document);
    const auto second = roundTrip (*reparse (first));
    const auto third = roundTrip (*reparse (second));

    if (second != third)
        __builtin_trap();

    return 0;
}
