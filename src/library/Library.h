#pragma once
// The per-user collection of hosted-plug-in knowledge, one per process, shared by every processor
// through a juce::SharedResourcePointer: known plug-ins and blacklist, favourites, scan folders per
// format, kept in the list file. Owns the format manager, the known list (which owns the
// out-of-process scanner) and the running scan. Message thread, except where a member says otherwise.
//
// Usage (message thread):
//   juce::SharedResourcePointer<osv::Library> library;        // the first one reads the list file
//   auto instance = library->create (description);            // null on failure
//   library->scan = std::make_unique<osv::Library::Scan> (*library, *library->format ("VST3"),
//                                                           library->paths ("VST3"));
//   library->scan->startThread();                             // ends through finish()

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <memory>

namespace osv
{
class Library : public juce::ChangeBroadcaster,
                public juce::ChangeListener,
                public juce::AsyncUpdater
{
public:
    static constexpr int kScanTimeoutMs = 60000;        // one file in the scanner program, at most
    static constexpr int kScanStopWaitMs = 30000;       // finish waits this long for the scan thread
    static constexpr double kCreateSampleRate = 48000;  // instances are created at this rate and block
    static constexpr int kCreateBlockSize = 512;        // size; the band chains prepare them for their own

    //==============================================================================
    // The background scan of one format's folders ("OSKAVERA escaneo"): works through the files
    // from the last to the first, lets the out-of-process scanner examine each new or changed one,
    // and triggers the library's finish when done, or as soon as the scanner program has failed to
    // start or connect twice in a row. Created and started by the manager, stopped and destroyed by
    // finish (message thread); run on its own thread.
    class Scan : public juce::Thread
    {
    public:
        Scan (Library& library, juce::AudioPluginFormat& format, const juce::FileSearchPath& folders);
        ~Scan() override;  // stops the thread, waiting up to kScanStopWaitMs

        void run() override;

        Library& library;                // not owned
        juce::AudioPluginFormat& format;  // not owned; one of the library's formats
        juce::FileSearchPath folders;

    private:
        JUCE_DECLARE_NON_COPYABLE (Scan)
    };

    //==============================================================================
    Library();  // reads the list file; on the message thread, under the shared-resource lock
    ~Library() override;

    // A new instance for a description, created synchronously at kCreateSampleRate and
    // kCreateBlockSize, or null. A known description with the same unique id and format is used in
    // place of the given one, so that a session from another computer finds the file here.
    // A plug-in whose file is on the blacklist is not created. `error`, when given, gets the reason
    // when there is none (the blacklist, or the format's: an LV2 plug-in that needs a host feature
    // JUCE lacks, say).
    std::unique_ptr<juce::AudioPluginInstance> create (const juce::PluginDescription& description,
                                                       juce::String* error = nullptr);

    // The folders to scan for a format: its override, else the format's standard folders
    // ("~/.vst3/;/usr/lib/vst3/;/usr/local/lib/vst3/" for VST3; for LV2 the folders of LV2_PATH when
    // it is set, else "~/.lv2;/usr/lib/lv2;/usr/local/lib/lv2" and the architecture's
    // /usr/lib/<triplet>/lv2), else none. An LV2 plug-in in any of these folders can be created.
    juce::FileSearchPath paths (const juce::String& formatName) const;

    // Stores the folders as the format's override (an empty list too) and saves.
    void setPaths (const juce::String& formatName, const juce::FileSearchPath& folders);

    // The format of exactly this name (letter case counts), or null: "VST3" or "LV2" (an osv::Lv2Format;
    // LV2 plug-ins are identified by their URI, which stands where a VST3's file path would).
    juce::AudioPluginFormat* format (const juce::String& formatName) const;

    // Writes the list file; a failure is ignored.
    void save();

    // Ends the running scan, if any, puts every file it failed on onto the blacklist, saves once and
    // broadcasts.
    void finish();

    // Where the scan looks for the scanner program. By default "OSKAVERA Escaner" beside the file
    // that holds this code (the plug-in's shared object). Set it only while no scan runs.
    void setScannerProgram (const juce::File& program);
    juce::File getScannerProgram() const;

    void handleAsyncUpdate() override;                                  // a scan ended: finish()
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;  // knownList changed

    //==============================================================================
    // Read and written directly by the plug-in managers, on the message thread.
    const int scanTimeoutMs = kScanTimeoutMs;  // never changed; the scanner waits this long per file
    juce::File listFile;                       // "Oskavera-plugins.xml" beside the preferences file
    juce::AudioPluginFormatManager formatManager;  // a juce::VST3PluginFormat, then an osv::Lv2Format
    juce::KnownPluginList knownList;               // also written by the scan thread; guards itself
    juce::StringArray favouriteIds;                // PluginDescription::createIdentifierString texts
    std::map<juce::String, juce::String> folderOverrides;  // format name → FileSearchPath text
    std::unique_ptr<Scan> scan;                    // the running scan, null when none runs
    juce::KnownPluginList::CustomScanner* outOfProcess = nullptr;  // not owned: knownList owns it
    std::atomic<float> progress { 0.0f };          // 0..1, stored by the scan thread
    juce::CriticalSection lock;                    // guards scanningFile
    juce::String scanningFile;                     // written by the scan thread under lock

    // Message thread: the files the running scan has failed on so far (crashed, hung, or not a plug-in
    // the scanner program could open), which its end puts onto the blacklist.
    juce::StringArray failuresSoFar() const;

private:
    // The out-of-process scanner lives with the scan code; these two reach it from here.
    static std::unique_ptr<juce::KnownPluginList::CustomScanner> createOutOfProcess (const int& timeoutMs);
    static juce::StringArray takeFailedFiles (juce::KnownPluginList::CustomScanner& scanner);
    static void setProgramOf (juce::KnownPluginList::CustomScanner& scanner, const juce::File& program);
    static juce::File programOf (const juce::KnownPluginList::CustomScanner& scanner);
    static bool scannerGaveUp (const juce::KnownPluginList::CustomScanner& scanner);  // scan thread
    // Scan thread, before the first file: the folders of the scan, which a scanner program started
    // for LV2 gets as its LV2_PATH, so that it finds the plug-ins of exactly these folders.
    static void setScanFoldersOf (juce::KnownPluginList::CustomScanner& scanner, const juce::FileSearchPath& folders);

    void removeOwnDescriptions();

    bool finishing = false;  // finish delivers the list's pending changes itself and saves once

    JUCE_DECLARE_NON_COPYABLE (Library)
};
} // namespace osv
