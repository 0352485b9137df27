/*
 * Loads a state document from disk and saves one back, reporting each failure as a false or null
 * result with a message in `error`. Reading runs its checks from cheap to costly (kind of file,
 * size, guarded parse, root tag) and stops at the first that fails. Writing fills a temporary file
 * and puts it over the target only after a flush without errors, so a failed write leaves the old
 * state as it was.
 */
#include "StateFile.h"

#include "FileChecks.h"
#include "TemporaryOutput.h"

#include "xml/GuardedXml.h"

namespace osv::render
{
namespace
{
const char* const kDocumentTag = "OSKAVERA";
static constexpr size_t kBytesPerMegabyte = 1 << 20;
} // namespace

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

    // The bound itself still passes: 67108864 bytes are read, one more is refused with "larger
    // than 64 MB".
    if (file.getSize() > (juce::int64) kMaxStateFileBytes)
    {
        error = "state file " + path + " is larger than " + juce::String (kMaxStateFileBytes / kBytesPerMegabyte)
                + " MB, which no OSKAVERA state is";
        return nullptr;
    }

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

    // Case is ignored, so a root of <oskavera> is accepted too and keeps its spelling in the
    // returned document.
    if (! document->getTagName().equalsIgnoreCase (kDocumentTag))
    {
        error = path + " is not an OSKAVERA state (its root element is <" + document->getTagName()
                + ">, not <OSKAVERA>)";
        return nullptr;
    }

    return document;
}

bool checkStateTarget (const juce::File& target, juce::String& error)
{
    return checkWriteTarget (target, "--save-state names a folder", "folder for --save-state does not exist", error);
}

bool writeStateFile (const juce::XmlElement& document, const juce::File& target, juce::String& error)
{
    // Its destructor deletes the unfinished file on every early return below.
    TemporaryOutput temporary (target);
    {
        // The inner scope closes the stream before the file is moved over the target.
        juce::FileOutputStream stream (temporary.getFile());

        if (stream.failedToOpen())
        {
            error = "cannot write in " + target.getParentDirectory().getFullPathName() + ": "
                    + stream.getStatus().getErrorMessage();
            return false;
        }

        document.writeTo (stream);
        // Buffered bytes must reach the file before the status is read; otherwise a full disk
        // could show up only in the stream's destructor, after the check.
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
