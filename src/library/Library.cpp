#include "library/Library.h"

#include "prefs/Prefs.h"
#include "library/ListFile.h"
#include "library/Lv2Format.h"

namespace osv
{
namespace
{
// The product itself is never offered as a plug-in to host.
bool isThisProduct (const juce::PluginDescription& description)
{
    return description.manufacturerName == "Vallecorinto" && description.name == "OSKAVERA";
}
} // namespace

Library::Library()
    : listFile (osv::prefs().open()->getFile().getSiblingFile (ListFile::kFileName))
{
    formatManager.addFormat (new juce::VST3PluginFormat());
    // Cheap to add: JUCE's LV2 host inside it is made when a plug-in is first described or created,
    // with the folders chosen for LV2 loaded into it.
    formatManager.addFormat (new Lv2Format ([this] { return paths (Lv2Format::kName); }));

    if (auto document = ListFile::read (listFile))
        ListFile::restore (*document, knownList, folderOverrides, favouriteIds);

    // A list written by an older build may still name the product; it goes with the next save.
    removeOwnDescriptions();

    // Reading the file is not a change.
    knownList.dispatchPendingMessages();

    auto scanner = createOutOfProcess (scanTimeoutMs);
    outOfProcess = scanner.get();
    knownList.setCustomScanner (std::move (scanner));

    knownList.addChangeListener (this);
}

Library::~Library()
{
    if (scan != nullptr)
        finish();

    knownList.removeChangeListener (this);
}

std::unique_ptr<juce::AudioPluginInstance> Library::create (const juce::PluginDescription& description,
                                                            juce::String* error)
{
    auto chosen = description;

    for (const auto& known : knownList.getTypes())
    {
        if (known.uniqueId == description.uniqueId && known.pluginFormatName == description.pluginFormatName)
        {
            chosen = known;
            break;
        }
    }

    // The scan saw it crash or hang in a band's steps: it would take the host down with it.
    if (knownList.getBlacklistedFiles().contains (chosen.fileOrIdentifier))
    {
        if (error != nullptr)
            *error = tr ("está en la lista negra", "it is on the blacklist");
        return nullptr;
    }

    juce::String reason;
    auto instance = formatManager.createPluginInstance (chosen, kCreateSampleRate, kCreateBlockSize, reason);
    if (instance == nullptr && error != nullptr)
        *error = reason;
    return instance;
}

juce::FileSearchPath Library::paths (const juce::String& formatName) const
{
    const auto found = folderOverrides.find (formatName);

    if (found != folderOverrides.end())
        return juce::FileSearchPath (found->second);

    if (auto* f = format (formatName))
        return f->getDefaultLocationsToSearch();

    return {};
}

void Library::setPaths (const juce::String& formatName, const juce::FileSearchPath& folders)
{
    folderOverrides[formatName] = folders.toString();
    save();
}

juce::AudioPluginFormat* Library::format (const juce::String& formatName) const
{
    for (int i = 0; i < formatManager.getNumFormats(); ++i)
        if (auto* f = formatManager.getFormat (i); f->getName() == formatName)
            return f;

    return nullptr;
}

void Library::save()
{
    const auto document = ListFile::createXml (knownList, folderOverrides, favouriteIds);
    ListFile::write (*document, listFile);
}

void Library::finish()
{
    if (scan != nullptr)
    {
        auto stopping = std::move (scan);
        stopping->stopThread (kScanStopWaitMs);
        stopping.reset();
    }

    cancelPendingUpdate();

    {
        const juce::ScopedValueSetter<bool> quiet (finishing, true);

        for (const auto& file : takeFailedFiles (*outOfProcess))
            if (! knownList.getBlacklistedFiles().contains (file))
                knownList.addToBlacklist (file);

        // Deliver what the scan and the blacklisting changed now, so that the file is written once,
        // below. The second call delivers the change that removing the product's own description
        // makes, if the first removed one.
        knownList.dispatchPendingMessages();
        knownList.dispatchPendingMessages();
    }

    save();
    sendChangeMessage();
}

bool Library::startScan (const juce::String& formatName)
{
    return startScan (formatName, paths (formatName));
}

bool Library::startScan (const juce::String& formatName, const juce::FileSearchPath& folders)
{
    auto* scanned = format (formatName);
    if (scanned == nullptr)
        return false;

    progress = 0.0f;
    scan.reset();  // none is stored while no scan runs; destroying one stops it first
    scan = std::make_unique<Scan> (*this, *scanned, folders);
    scan->startThread();
    sendChangeMessage();
    return true;
}

void Library::stopScan()
{
    if (scan != nullptr)
        finish();
}

juce::String Library::scanFormatName() const
{
    return scan != nullptr ? scan->format.getName() : juce::String();
}

juce::String Library::scanningFile() const
{
    const juce::ScopedLock sl (lock);
    return currentFile;
}

void Library::retry (const juce::String& file)
{
    knownList.removeFromBlacklist (file);
}

void Library::setFavourite (const juce::String& identifier, bool favourite)
{
    if (favourite)
        favouriteIds.addIfNotAlreadyThere (identifier);
    else
        favouriteIds.removeString (identifier);
    save();
    sendChangeMessage();
}

void Library::resetPaths (const juce::String& formatName)
{
    folderOverrides.erase (formatName);
    save();
}

void Library::setScannerProgram (const juce::File& program)
{
    setProgramOf (*outOfProcess, program);
}

juce::File Library::getScannerProgram() const
{
    return programOf (*outOfProcess);
}

void Library::handleAsyncUpdate()
{
    finish();
}

void Library::changeListenerCallback (juce::ChangeBroadcaster*)
{
    removeOwnDescriptions();

    if (scan == nullptr && ! finishing)
        save();

    sendChangeMessage();
}

void Library::removeOwnDescriptions()
{
    for (const auto& description : knownList.getTypes())
        if (isThisProduct (description))
            knownList.removeType (description);
}
} // namespace osv
