#pragma once
// The per-user collection of hosted-plug-in knowledge, one per process, shared by every processor
// through a juce::SharedResourcePointer: known plug-ins and blacklist, favourites, scan folders per
// format, kept in the list file. Owns the format manager, the known list (which owns the
// out-of-process scanner) and the running scan. Message thread, except where a member says otherwise.
//
// It also owns the scan protocol: a scan is started and stopped here, and its progress, the file it
// is on and its failures so far are read here; favourites, folders and the blacklist change only
// through its operations, each of which saves the list file and broadcasts. The plug-in manager is a
// view of it.
//
// Usage (message thread):
//   juce::SharedResourcePointer<osv::Library> library;        // the first one reads the list file
//   auto instance = library->create (description);            // null on failure
//   library->startScan ("VST3");                              // its folders; broadcasts as it goes
//   library->stopScan();                                      // or it ends by itself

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
    // start or connect twice in a row. Created and started by startScan, stopped and destroyed by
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
    const juce::AudioPluginFormatManager& formats() const noexcept { return formatManager; }

    //==============================================================================
    // The scan protocol. startScan begins a scan of the format's folders (or of the folders given),
    // replacing one that runs; false when there is no such format. stopScan ends the running one:
    // what it found is kept, the files it failed on go onto the blacklist, the list is saved and the
    // library broadcasts. A scan that works through all its files ends by itself the same way.
    bool startScan (const juce::String& formatName);
    bool startScan (const juce::String& formatName, const juce::FileSearchPath& folders);
    void stopScan();

    bool isScanning() const noexcept { return scan != nullptr; }
    juce::String scanFormatName() const;     // the running scan's format; empty when none runs
    float scanProgress() const noexcept { return progress.load(); }  // 0..1; 1 once a scan got through
    juce::String scanningFile() const;       // the file the running scan is on; any thread
    // The files the running scan has failed on so far (crashed, hung, or not a plug-in the scanner
    // program could open), which its end puts onto the blacklist.
    juce::StringArray failuresSoFar() const;

    // Where the scan looks for the scanner program. By default "OSKAVERA Escaner" beside the file
    // that holds this code (the plug-in's shared object). Set it only while no scan runs.
    void setScannerProgram (const juce::File& program);
    juce::File getScannerProgram() const;

    //==============================================================================
    // The known plug-ins and the blacklist. The manager and the editor read it; a scan adds to it, and
    // tests fill it by hand. It guards itself; every change of it is saved and broadcast.
    const juce::KnownPluginList& plugins() const noexcept { return knownList; }
    juce::KnownPluginList& plugins() noexcept { return knownList; }

    // Takes a file off the blacklist: the next scan tries it again.
    void retry (const juce::String& file);

    // Favourites, by PluginDescription::createIdentifierString text; a change saves and broadcasts.
    bool isFavourite (const juce::String& identifier) const { return favouriteIds.contains (identifier); }
    const juce::StringArray& favourites() const noexcept { return favouriteIds; }
    void setFavourite (const juce::String& identifier, bool favourite);

    // The formats whose folders the user has chosen (format name → FileSearchPath text).
    const std::map<juce::String, juce::String>& folderChoices() const noexcept { return folderOverrides; }
    // Forgets the format's chosen folders (its standard ones count again) and saves.
    void resetPaths (const juce::String& formatName);

    // Writes the list file; a failure is ignored.
    void save();

    void handleAsyncUpdate() override;                                  // a scan ended: finish()
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;  // knownList changed

private:
    friend struct LibraryProbe;  // benchmarks stand in for a scan thread through it

    // Ends the running scan, if any, puts every file it failed on onto the blacklist, saves once and
    // broadcasts.
    void finish();

    const int scanTimeoutMs = kScanTimeoutMs;  // never changed; the scanner waits this long per file
    juce::File listFile;                       // "Oskavera-plugins.xml" beside the preferences file
    juce::AudioPluginFormatManager formatManager;  // a juce::VST3PluginFormat, then an osv::Lv2Format
    juce::KnownPluginList knownList;               // also written by the scan thread; guards itself
    juce::StringArray favouriteIds;
    std::map<juce::String, juce::String> folderOverrides;  // format name → FileSearchPath text
    std::unique_ptr<Scan> scan;                    // the running scan, null when none runs
    juce::KnownPluginList::CustomScanner* outOfProcess = nullptr;  // not owned: knownList owns it
    std::atomic<float> progress { 0.0f };          // 0..1, stored by the scan thread
    juce::CriticalSection lock;                    // guards currentFile
    juce::String currentFile;                      // written by the scan thread under lock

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
