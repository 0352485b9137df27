#pragma once
// The "LV2" format of the library and of the scanner program: JUCE's LV2 host behind a format of
// our own. JUCE's host (juce::LV2PluginFormat) reads every bundle of its own standard folders when
// it is constructed, which costs far too much for a DAW that loads the plug-in, lists every plug-in
// it has ever loaded as found in any folder, and rescans every known plug-in on every scan. This
// format creates JUCE's host only when a plug-in must be described or created, loads the folders
// it is given into it first, finds exactly the plug-ins of the folders it is asked to search, and
// rescans a plug-in only when its bundle changed.
//
// Threads: searchPathsForPlugins and pluginNeedsRescanning run on the scan thread and never touch
// JUCE's host; everything else runs on the message thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace osv
{
// An LV2 plug-in's audio and CV ports as its own data declares them. JUCE's LV2 host connects a CV
// port to nothing and an audio port it has not put into a granted bus to nothing, which a plug-in
// may not survive unless the port is marked lv2:connectionOptional.
struct Lv2Ports
{
    int audioIns = 0, audioOuts = 0;                  // every audio port
    int requiredAudioIns = 0, requiredAudioOuts = 0;  // those not marked lv2:connectionOptional
    int requiredCv = 0;                               // CV ports not marked lv2:connectionOptional
};

class Lv2Format final : public juce::AudioPluginFormat
{
public:
    static constexpr const char* kName = "LV2";

    // The folders JUCE's host loads, besides its own, before it looks a plug-in up (asked each time,
    // on the message thread; a folder is loaded once).
    using FolderSource = std::function<juce::FileSearchPath()>;

    explicit Lv2Format (FolderSource foldersToLoad = standardFolders);
    ~Lv2Format() override;

    // LV2_PATH (folders separated by ':') when it is set, else the user's ~/.lv2, the system's
    // /usr/lib/lv2 and /usr/local/lib/lv2, and the system's folder for this architecture
    // (/usr/lib/x86_64-linux-gnu/lv2 on 64-bit PCs).
    static juce::FileSearchPath standardFolders();

    // Message thread. JUCE's host, created on first use, with every folder of the source loaded.
    juce::AudioPluginFormat& host();

    juce::String getName() const override { return kName; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& uri) override;
    bool fileMightContainThisPluginType (const juce::String& fileOrIdentifier) override;
    juce::String getNameOfPluginFromIdentifier (const juce::String& uri) override { return uri; }
    bool pluginNeedsRescanning (const juce::PluginDescription& description) override;
    bool doesPluginStillExist (const juce::PluginDescription& description) override;
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return false; }  // instantiating is left to the scanner program

    // The URIs of the plug-ins whose bundles lie directly in these folders (LV2 bundles are never
    // nested, so `recursive` changes nothing), sorted. Reads only the bundles' manifests.
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath& folders, bool recursive, bool allowAsync) override;

    // Any thread. The ports of a plug-in that an Lv2Format of this process has created; false for
    // any other URI.
    static bool portsOf (const juce::String& uri, Lv2Ports& ports);

    juce::FileSearchPath getDefaultLocationsToSearch() override { return standardFolders(); }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

private:
    void createPluginInstance (const juce::PluginDescription& description, double sampleRate, int blockSize,
                               PluginCreationCallback callback) override;

    // Message thread: reads the ports of a plug-in in the loaded folders into portsOf's table.
    void readPorts (const juce::String& uri);

    struct PortWorld;
    FolderSource foldersToLoad;
    std::unique_ptr<PortWorld> portWorld;  // message thread: the loaded folders' manifests, read by lilv
    std::unique_ptr<juce::AudioPluginFormat> jucesHost;  // message thread; null until first needed
    juce::StringArray loadedFolders;                     // message thread: folders loaded into it

    std::mutex bundlesLock;
    std::map<juce::String, juce::File> bundleOfUri;  // guarded: what the last search found

    JUCE_DECLARE_NON_COPYABLE (Lv2Format)
};
} // namespace osv
