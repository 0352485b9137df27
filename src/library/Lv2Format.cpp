/*
 * Finds LV2 plug-ins with lilv and leaves describing and creating them to JUCE's host. A search
 * builds a short-lived lilv world for the given folders and remembers each URI's bundle folder,
 * which pluginNeedsRescanning later compares with a description's file time. The host comes into
 * being on the first call of host(), which also loads folders it has not had yet, so lookups and
 * creation go through that method. After a successful creation the plug-in's ports are read from a
 * second lilv world into a table shared by the whole process, where portsOf finds them.
 */
#include "library/Lv2Format.h"

#include <lilv/lilv.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace osv
{
namespace
{
// The folder Debian and its derivatives give the libraries of this architecture ("multiarch").
constexpr const char* kArchitectureLibFolder =
#if defined(__x86_64__) && defined(__ILP32__)
    "/usr/lib/x86_64-linux-gnux32";
#elif defined(__x86_64__)
    "/usr/lib/x86_64-linux-gnu";
#elif defined(__aarch64__)
    "/usr/lib/aarch64-linux-gnu";
#elif defined(__i386__)
    "/usr/lib/i386-linux-gnu";
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
    "/usr/lib/arm-linux-gnueabihf";
#elif defined(__arm__)
    "/usr/lib/arm-linux-gnueabi";
#elif defined(__riscv) && __riscv_xlen == 64
    "/usr/lib/riscv64-linux-gnu";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    "/usr/lib/powerpc64le-linux-gnu";
#elif defined(__s390x__)
    "/usr/lib/s390x-linux-gnu";
#else
    "";
#endif

constexpr const char* kLv2PathSeparator = ":";  // as LV2_PATH and lilv separate folders on this system

// A URI starts with a scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
bool startsWithScheme (const juce::String& text)
{
    auto p = text.getCharPointer();

    // An empty string ends here too, as its first character is the terminating zero.
    if (! juce::CharacterFunctions::isLetter (*p))
        return false;

    // "urn:x" is accepted at its colon, while "/usr/lib/a.lv2" already failed at the slash. A text
    // without a colon, such as "reverb", runs to its end and is refused.
    for (++p; ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c == ':')
            return true;

        if (! (juce::CharacterFunctions::isLetterOrDigit (c) || c == '+' || c == '-' || c == '.'))
            return false;
    }

    return false;
}

// A lilv world of our own with the manifests of these folders loaded (a plug-in's data is read when
// it is first asked about): nothing of JUCE's host is touched, so a scan thread may use one while
// the message thread creates plug-ins.
struct World
{
    explicit World (const juce::StringArray& folders) : world (lilv_world_new())
    {
        // The path has to be set before lilv_world_load_all, which takes the folders to read from
        // it; otherwise lilv would search its default folders.
        auto* joined = lilv_new_string (world, folders.joinIntoString (kLv2PathSeparator).toRawUTF8());
        lilv_world_set_option (world, LILV_OPTION_LV2_PATH, joined);
        lilv_node_free (joined);
        lilv_world_load_all (world);
    }

    // Plug-ins, ports and the strings of their nodes belong to the world, so whatever must outlive
    // it has to be copied first.
    ~World() { lilv_world_free (world); }

    LilvWorld* const world;

    JUCE_DECLARE_NON_COPYABLE (World)
};

std::mutex& portsLock()
{
    static std::mutex lock;
    return lock;
}

std::map<juce::String, Lv2Ports>& portsTable()  // guarded by portsLock
{
    static std::map<juce::String, Lv2Ports> table;
    return table;
}
} // namespace

// The folders loaded so far, beside JUCE's world, for reading ports.
struct Lv2Format::PortWorld
{
    explicit PortWorld (const juce::StringArray& loaded) : world (loaded), folders (loaded.size()) {}

    World world;
    const int folders;  // how many of loadedFolders it was built from
};

Lv2Format::Lv2Format (FolderSource source) : foldersToLoad (std::move (source)) {}

// Defined here, where PortWorld is complete, because the unique_ptr to it cannot be destroyed with
// the header's forward declaration alone.
Lv2Format::~Lv2Format() = default;

juce::FileSearchPath Lv2Format::standardFolders()
{
    juce::FileSearchPath folders;

    // A variable that is set but empty also counts: the result then has no folders, and the
    // standard ones are not added.
    if (const char* fromEnvironment = std::getenv ("LV2_PATH"))
    {
        // Empty parts are skipped, so "/a::/b" gives two folders.
        for (const auto& folder : juce::StringArray::fromTokens (juce::String::fromUTF8 (fromEnvironment), kLv2PathSeparator, {}))
            if (folder.isNotEmpty())
                folders.add (juce::File (folder));

        return folders;
    }

    folders = juce::FileSearchPath ("~/.lv2;/usr/lib/lv2;/usr/local/lib/lv2");

    if (juce::String (kArchitectureLibFolder).isNotEmpty())
        folders.add (juce::File (kArchitectureLibFolder).getChildFile ("lv2"));

    return folders;
}

juce::AudioPluginFormat& Lv2Format::host()
{
    if (jucesHost == nullptr)
    {
        jucesHost = std::make_unique<juce::LV2PluginFormat>();

        // It has read its own standard folders already; reading one again only repeats the work.
        const auto own = jucesHost->getDefaultLocationsToSearch();
        for (int i = 0; i < own.getNumPaths(); ++i)
            loadedFolders.addIfNotAlreadyThere (own[i].getFullPathName());
    }

    juce::FileSearchPath fresh;
    // The source is asked on every call, so folders it adds later still reach a host that already
    // exists. With a null source there is nothing beyond JUCE's own folders.
    const auto wanted = foldersToLoad != nullptr ? foldersToLoad() : juce::FileSearchPath();

    for (int i = 0; i < wanted.getNumPaths(); ++i)
    {
        const auto folder = wanted[i];

        if (! loadedFolders.contains (folder.getFullPathName()))
        {
            loadedFolders.add (folder.getFullPathName());
            fresh.add (folder);
        }
    }

    // JUCE's search loads the folders into its world; the list of everything it knows is not needed.
    if (fresh.getNumPaths() > 0)
        jucesHost->searchPathsForPlugins (fresh, false, false);

    return *jucesHost;
}

void Lv2Format::findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& uri)
{
    // The test comes first so that a plain file path does not cause JUCE's host to be created.
    if (fileMightContainThisPluginType (uri))
        host().findAllTypesForFile (results, uri);
}

bool Lv2Format::fileMightContainThisPluginType (const juce::String& fileOrIdentifier)
{
    return startsWithScheme (fileOrIdentifier);
}

bool Lv2Format::pluginNeedsRescanning (const juce::PluginDescription& description)
{
    const std::lock_guard<std::mutex> guard (bundlesLock);
    // The map is empty until the first search, so before that every description is reported as
    // needing a rescan.
    const auto found = bundleOfUri.find (description.fileOrIdentifier);

    // A description carries the time of its bundle folder, which installing or updating changes.
    return found == bundleOfUri.end() || found->second.getLastModificationTime() != description.lastFileModTime;
}

bool Lv2Format::doesPluginStillExist (const juce::PluginDescription& description)
{
    return fileMightContainThisPluginType (description.fileOrIdentifier) && host().doesPluginStillExist (description);
}

juce::StringArray Lv2Format::searchPathsForPlugins (const juce::FileSearchPath& folders, bool, bool)
{
    juce::StringArray uris;
    std::map<juce::String, juce::File> bundles;

    juce::StringArray paths;
    // Folders that do not exist are left out. If none remain, no world is built, and the empty
    // result also clears what the previous search remembered.
    for (int i = 0; i < folders.getNumPaths(); ++i)
        if (folders[i].isDirectory())
            paths.add (folders[i].getFullPathName());

    if (! paths.isEmpty())
    {
        const World search (paths);

        const auto* plugins = lilv_world_get_all_plugins (search.world);

        LILV_FOREACH (plugins, i, plugins)
        {
            const auto* plugin = lilv_plugins_get (plugins, i);
            const auto uri = juce::String::fromUTF8 (lilv_node_as_uri (lilv_plugin_get_uri (plugin)));
            // lilv allocates this path, hence the lilv_free below. It is null when the bundle's
            // URI is not a usable file URI; the plug-in is still listed then, but without a bundle
            // entry it is rescanned each time.
            char* bundlePath = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_bundle_uri (plugin)), nullptr);

            if (bundlePath != nullptr)
            {
                bundles[uri] = juce::File (juce::String::fromUTF8 (bundlePath));
                lilv_free (bundlePath);
            }

            uris.add (uri);
        }
    }

    uris.sort (false);

    // Locked just for the exchange, not while manifests are read from disk. The whole map is
    // replaced, so plug-ins from an earlier search of other folders are forgotten.
    const std::lock_guard<std::mutex> guard (bundlesLock);
    bundleOfUri = std::move (bundles);
    return uris;
}

void Lv2Format::createPluginInstance (const juce::PluginDescription& description, double sampleRate, int blockSize,
                                      PluginCreationCallback callback)
{
    // Called on the message thread (JUCE posts there from other threads), as JUCE's host needs.
    if (! fileMightContainThisPluginType (description.fileOrIdentifier))
        return callback (nullptr, "not an LV2 plug-in URI");

    juce::String error;
    auto instance = host().createInstanceFromDescription (description, sampleRate, blockSize, error);
    // Done before the callback, so that its receiver can already ask portsOf about the new
    // instance.
    if (instance != nullptr)
        readPorts (description.fileOrIdentifier);
    callback (std::move (instance), error);
}

bool Lv2Format::portsOf (const juce::String& uri, Lv2Ports& ports)
{
    // The entry is copied out under the lock; when there is none, the caller's ports stay as they
    // were.
    const std::lock_guard<std::mutex> guard (portsLock());
    const auto found = portsTable().find (uri);
    if (found == portsTable().end())
        return false;
    ports = found->second;
    return true;
}

void Lv2Format::readPorts (const juce::String& uri)
{
    {
        // This scope releases the lock before the slow reading; the mutex is not recursive and is
        // taken again at the end. An entry once stored is kept, so a URI's ports are read once per
        // process.
        const std::lock_guard<std::mutex> guard (portsLock());
        if (portsTable().count (uri) != 0)
            return;
    }

    // Comparing counts is enough because loadedFolders only grows: a world built from four folders
    // is replaced once there are five. host() must have run before, as it fills that list.
    if (portWorld == nullptr || portWorld->folders != loadedFolders.size())
        portWorld = std::make_unique<PortWorld> (loadedFolders);

    auto* world = portWorld->world.world;
    auto* uriNode = lilv_new_uri (world, uri.toRawUTF8());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
    // Freed before the null check so that the early return does not leak it.
    lilv_node_free (uriNode);
    if (plugin == nullptr)
        return;

    auto* audio = lilv_new_uri (world, LILV_URI_AUDIO_PORT);
    auto* cv = lilv_new_uri (world, LILV_URI_CV_PORT);
    auto* input = lilv_new_uri (world, LILV_URI_INPUT_PORT);
    auto* optional = lilv_new_uri (world, "http://lv2plug.in/ns/lv2core#connectionOptional");

    Lv2Ports ports;
    // With three audio inputs, one of them marked optional, audioIns becomes 3 and
    // requiredAudioIns 2. Control ports and optional CV ports are not counted.
    for (uint32_t i = 0, n = lilv_plugin_get_num_ports (plugin); i < n; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        const bool required = ! lilv_port_has_property (plugin, port, optional);
        // A port that is not an input is taken as an output.
        const bool in = lilv_port_is_a (plugin, port, input);

        if (lilv_port_is_a (plugin, port, audio))
        {
            (in ? ports.audioIns : ports.audioOuts) += 1;
            if (required)
                (in ? ports.requiredAudioIns : ports.requiredAudioOuts) += 1;
        }
        else if (lilv_port_is_a (plugin, port, cv) && required)
        {
            ports.requiredCv += 1;
        }
    }

    for (auto* node : { audio, cv, input, optional })
        lilv_node_free (node);

    const std::lock_guard<std::mutex> guard (portsLock());
    portsTable()[uri] = ports;
}
} // namespace osv
