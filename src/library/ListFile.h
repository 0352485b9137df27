#pragma once
// The list file "Oskavera-plugins.xml": the known plug-ins with the blacklist, the scan folders
// chosen per format and the favourites, as one XML document. Converts between that document and
// the library's collections and reads and writes the file; owns nothing. Message thread (the known
// list guards its own contents).

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>

namespace osv
{
struct ListFile
{
    static constexpr const char* kFileName = "Oskavera-plugins.xml";

    // Larger files are not read at all: a list of ten thousand plug-ins takes about 3.3 MB.
    static constexpr size_t kMaxBytes = 16 * 1024 * 1024;

    // Descriptions read from one file at most; later ones are dropped. JUCE's known list checks
    // every new description against all it holds, so reading n of them costs n² comparisons:
    // 10000 take about 2 s, 20000 about 10 s.
    static constexpr int kMaxKnownPlugins = 10000;

    // The document for the given collections: "OSKAVERAPLUGINS" holding "KNOWNPLUGINS" (JUCE's form
    // of the known list, descriptions in list order), one "PATHS" per folder override in ascending
    // order of format name, and "FAVORITES" with the favourites joined by "\n".
    static std::unique_ptr<juce::XmlElement> createXml (const juce::KnownPluginList& knownList,
                                                        const std::map<juce::String, juce::String>& folderOverrides,
                                                        const juce::StringArray& favouriteIds);

    // Replaces the collections by what the document holds. The root's name is not checked; child
    // names are matched ignoring case. The known plug-ins keep the document's order.
    static void restore (const juce::XmlElement& document,
                         juce::KnownPluginList& knownList,
                         std::map<juce::String, juce::String>& folderOverrides,
                         juce::StringArray& favouriteIds);

    // The parsed file, or null when it is missing, not a regular file, larger than kMaxBytes or not
    // XML that can be parsed safely.
    static std::unique_ptr<juce::XmlElement> read (const juce::File& file);

    // Writes the document in JUCE's default text format, creating the folder if needed; the old
    // file is replaced only once the new one is complete. False on failure.
    static bool write (const juce::XmlElement& document, const juce::File& file);
};
} // namespace osv
