// LV2 plug-ins in the library: the format row and its folders, creating an instance from any chosen
// folder, the list file, and scanning LV2 folders through the scanner program (the fixture plug-ins
// and Debian's LSP plug-ins). The scan that waits out a hanging LV2 plug-in is in test_lv2_hang.cpp.
#include "LibraryRig.h"
#include "hosting/Host.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace
{

const juce::File kScanner (OSV_SCANNER_PROGRAM);
const juce::File kFakeScanner (OSV_FAKE_SCANNER);
const juce::File kLspBundle ("/usr/lib/lv2/lsp-plugins.lv2");
constexpr const char* kLspUris = "http://lsp-plug.in/plugins/lv2/";

juce::FileSearchPath foldersOf (std::initializer_list<juce::File> folders)
{
    juce::FileSearchPath path;
    for (const auto& f : folders)
        path.add (f);
    return path;
}

juce::PluginDescription lv2Description (const juce::String& fixtureName)
{
    juce::PluginDescription d;
    d.name = fixtureName;
    d.pluginFormatName = "LV2";
    d.fileOrIdentifier = osvtest::lv2Uri (fixtureName);
    d.uniqueId = d.fileOrIdentifier.hashCode();
    return d;
}

// LV2_PATH for the life of one object, restored (or removed again) afterwards.
struct Lv2PathSetting
{
    std::optional<std::string> previous;

    explicit Lv2PathSetting (const char* value)
    {
        if (const char* old = std::getenv ("LV2_PATH"))
            previous = old;
        osvtest::setEnvironment ("LV2_PATH", value);
    }

    ~Lv2PathSetting() { osvtest::setEnvironment ("LV2_PATH", previous ? previous->c_str() : nullptr); }
};

// The fake scanner's request log: the path (here the URI) of every request, sorted.
struct RequestLog
{
    juce::File file;

    RequestLog() : file (osvtest::scratchFolder ("lv2-log").getChildFile ("requests.txt"))
    {
        osvtest::setEnvironment ("OSV_FAKE_SCANNER_LOG", file.getFullPathName().toRawUTF8());
    }

    ~RequestLog() { osvtest::setEnvironment ("OSV_FAKE_SCANNER_LOG", nullptr); }

    juce::StringArray uris() const
    {
        juce::StringArray lines, result;
        file.readLines (lines);
        for (const auto& line : lines)
            if (line.isNotEmpty())
                result.add (line.fromFirstOccurrenceOf (" ", false, false));
        result.sort (false);
        return result;
    }
};

class Lv2LibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        osvtest::initialiseJuce();
        osvtest::listFile().deleteFile();
        osvtest::setEnvironment ("OSV_FAKE_SCANNER_MODE", nullptr);
    }

    void TearDown() override { osvtest::pumpMessages (10); }
};

//==============================================================================
TEST_F (Lv2LibraryTest, Lv2IsTheSecondFormatAndItsFoldersComeFromLv2PathOrTheStandardOnes)
{
    osv::Library library;
    ASSERT_EQ (library.formats().getNumFormats(), 2);
    EXPECT_EQ (library.formats().getFormat (0)->getName(), "VST3");
    EXPECT_EQ (library.formats().getFormat (1)->getName(), "LV2");
    EXPECT_EQ (library.format ("LV2"), library.formats().getFormat (1));
    EXPECT_EQ (library.format ("lv2"), nullptr);

    struct Case
    {
        const char* lv2Path;  // null: unset
        const char* folders;
    };
    const Case cases[] = {
        { nullptr, "~/.lv2;/usr/lib/lv2;/usr/local/lib/lv2;/usr/lib/x86_64-linux-gnu/lv2" },
        { "/opt/a/lv2:/opt/b/lv2", "/opt/a/lv2;/opt/b/lv2" },
        { "/opt/a/lv2::", "/opt/a/lv2" },
        { "", "" },  // set but empty: no folder at all
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lv2Path != nullptr ? c.lv2Path : "(unset)");
        const Lv2PathSetting setting (c.lv2Path);
        EXPECT_EQ (library.paths ("LV2").toString(), c.folders);
    }

    // An override wins over LV2_PATH, as for VST3.
    const Lv2PathSetting setting ("/opt/a/lv2");
    library.setPaths ("LV2", foldersOf ({ juce::File ("/x/lv2") }));
    EXPECT_EQ (library.paths ("LV2").toString(), "/x/lv2");
    library.resetPaths ("LV2");  // UPDATE in the manager
    EXPECT_EQ (library.paths ("LV2").toString(), "/opt/a/lv2");
}

// JUCE's LV2 host only knows the bundles of its own standard folders: a plug-in in any other
// folder chosen for LV2 must be loaded into it before it can be created.
TEST_F (Lv2LibraryTest, CreateFindsAnLv2PluginInAnyChosenFolderAndItProcesses)
{
    const auto folder = osvtest::scratchFolder ("lv2-create");
    osvtest::copyLv2Bundle ("OsvLv2Gain", folder);

    {
        osv::Library elsewhere;
        elsewhere.setPaths ("LV2", foldersOf ({ osvtest::scratchFolder ("lv2-empty") }));
        EXPECT_EQ (elsewhere.create (lv2Description ("OsvLv2Gain")), nullptr) << "not in a chosen folder";
    }

    osv::Library library;
    library.setPaths ("LV2", foldersOf ({ osvtest::scratchFolder ("lv2-empty"), folder }));
    const auto instance = library.create (lv2Description ("OsvLv2Gain"));
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "OsvLv2Gain");
    EXPECT_EQ (instance->getPluginDescription().manufacturerName, "OSKAVERA fixtures");

    constexpr int kBlock = 256;
    instance->setPlayConfigDetails (2, 2, 48000, kBlock);
    instance->prepareToPlay (48000, kBlock);

    juce::AudioProcessorParameter* gain = nullptr;
    for (auto* p : instance->getParameters())
        if (p->getName (64) == "Gain")
            gain = p;
    ASSERT_NE (gain, nullptr);
    gain->setValueNotifyingHost (0.75f);  // 0..4, so 3

    juce::AudioBuffer<float> buffer (2, kBlock);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            buffer.setSample (ch, i, (float) std::sin (0.01 * i + ch));
    const juce::AudioBuffer<float> input (buffer);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; i += 17)
            EXPECT_FLOAT_EQ (buffer.getSample (ch, i), 3.0f * input.getSample (ch, i)) << ch << " " << i;
    instance->releaseResources();

    // A VST3 description still goes to the VST3 format, and an LV2 one without a URI to none.
    juce::OwnedArray<juce::PluginDescription> vst3;
    library.format ("VST3")->findAllTypesForFile (vst3, osvtest::fixture ("OsvGain").getFullPathName());
    ASSERT_EQ (vst3.size(), 1);
    EXPECT_NE (library.create (*vst3[0]), nullptr);
    auto notAUri = lv2Description ("OsvLv2Gain");
    notAUri.fileOrIdentifier = folder.getChildFile ("OsvLv2Gain.lv2").getFullPathName();
    EXPECT_EQ (library.create (notAUri), nullptr);
}

TEST_F (Lv2LibraryTest, Lv2DescriptionsFavouritesAndFoldersSurviveTheListFile)
{
    auto description = lv2Description ("OsvLv2Gain");
    description.manufacturerName = "OSKAVERA fixtures";
    description.category = "Amplifier";
    description.numInputChannels = description.numOutputChannels = 2;
    description.lastFileModTime = juce::Time (1700000000000);
    description.lastInfoUpdateTime = juce::Time (1700000001000);
    const juce::String folders = "/home/u/.lv2;\"/odd;name/lv2\"";

    juce::MemoryBlock written;
    {
        osv::Library library;
        library.plugins().addType (description);
        library.plugins().addToBlacklist (osvtest::lv2Uri ("OsvLv2CrashOnLoad"));
        library.setFavourite (description.createIdentifierString(), true);
        library.setPaths ("LV2", juce::FileSearchPath (folders));
        library.save();
        osvtest::listFile().loadFileAsData (written);
    }

    osv::Library reread;
    ASSERT_EQ (reread.plugins().getNumTypes(), 1);
    const auto known = reread.plugins().getTypes()[0];
    EXPECT_TRUE (known.isDuplicateOf (description));
    EXPECT_EQ (known.name, "OsvLv2Gain");
    EXPECT_EQ (known.manufacturerName, "OSKAVERA fixtures");
    EXPECT_EQ (known.fileOrIdentifier, osvtest::lv2Uri ("OsvLv2Gain"));
    EXPECT_EQ (reread.plugins().getBlacklistedFiles(), juce::StringArray (osvtest::lv2Uri ("OsvLv2CrashOnLoad")));
    EXPECT_EQ (reread.favourites(), juce::StringArray (description.createIdentifierString()));
    EXPECT_EQ (reread.folderChoices().at ("LV2"), folders);
    EXPECT_EQ (reread.paths ("LV2").getNumPaths(), 2);

    reread.save();
    juce::MemoryBlock rewritten;
    osvtest::listFile().loadFileAsData (rewritten);
    EXPECT_EQ (rewritten, written);
}

// The fixture crasher's scan is real; the scans after it go to the fake scanner program, whose
// log shows what each one sends.
TEST_F (Lv2LibraryTest, ScanFindsThePluginsOfTheChosenFoldersOnlyAndBlacklistsACrasherByUri)
{
    const auto folder = osvtest::scratchFolder ("lv2-scan");
    const auto gainBundle = osvtest::copyLv2Bundle ("OsvLv2Gain", folder);
    osvtest::copyLv2Bundle ("OsvLv2CrashOnLoad", folder);
    const auto gain = osvtest::lv2Uri ("OsvLv2Gain");
    const auto crasher = osvtest::lv2Uri ("OsvLv2CrashOnLoad");

    osv::Library library;
    library.setScannerProgram (kScanner);
    const auto outcome = osvtest::runScan (library, foldersOf ({ folder }), 240000, "LV2");
    ASSERT_TRUE (outcome.ended);

    // Nothing of the system's folders, which JUCE's LV2 host always knows.
    ASSERT_EQ (library.plugins().getNumTypes(), 1);
    const auto found = library.plugins().getTypes()[0];
    EXPECT_EQ (found.name, "OsvLv2Gain");
    EXPECT_EQ (found.manufacturerName, "OSKAVERA fixtures");
    EXPECT_EQ (found.pluginFormatName, "LV2");
    EXPECT_EQ (found.fileOrIdentifier, gain);
    EXPECT_EQ (found.numInputChannels, 2);
    EXPECT_EQ (library.plugins().getBlacklistedFiles(), juce::StringArray (crasher));
    EXPECT_TRUE (osvtest::listFile().loadFileAsString().contains ("<BLACKLISTED id=\"" + crasher + "\"/>"));

    library.setScannerProgram (kFakeScanner);

    struct Rescan
    {
        const char* what;
        std::function<void()> before;
        juce::FileSearchPath folders;
        juce::StringArray sent;
    };
    const Rescan rescans[] = {
        { "known and unchanged, or blacklisted: nothing", [] {}, foldersOf ({ folder }), {} },
        { "no folders: nothing", [] {}, {}, {} },
        { "RETRY and a changed bundle: both again",
          [&] {
              library.plugins().removeFromBlacklist (crasher);
              ASSERT_TRUE (gainBundle.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1)));
          },
          foldersOf ({ folder }), juce::StringArray (gain, crasher) },
    };

    for (const auto& rescan : rescans)
    {
        SCOPED_TRACE (rescan.what);
        rescan.before();
        const RequestLog log;
        ASSERT_TRUE (osvtest::runScan (library, rescan.folders, 240000, "LV2").ended);
        auto expected = rescan.sent;
        expected.sort (false);
        EXPECT_EQ (log.uris(), expected);
    }
}

TEST_F (Lv2LibraryTest, ScanOfTheSystemsLv2FolderFindsLspsEqualizerAndCompressors)
{
    if (! kLspBundle.isDirectory())
        GTEST_SKIP() << "Debian's lsp-plugins-lv2 is not installed (scripts/deps.sh installs it)";

    osv::Library library;
    library.setScannerProgram (kScanner);
    ASSERT_TRUE (osvtest::runScan (library, foldersOf ({ juce::File ("/usr/lib/lv2") }), 600000, "LV2").ended);

    struct Expected
    {
        const char* uri;
        const char* name;
        int channels;
    };
    const Expected expected[] = {
        { "para_equalizer_x16_stereo", "LSP Parametric Equalizer x16 Stereo", 2 },
        { "para_equalizer_x16_mono", "LSP Parametric Equalizer x16 Mono", 1 },
        { "compressor_stereo", "LSP Compressor Stereo", 2 },
        { "compressor_mono", "LSP Compressor Mono", 1 },
        { "limiter_stereo", "LSP Limiter Stereo", 2 },
    };

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.uri);
        const auto found = library.plugins().getTypeForFile (kLspUris + juce::String (e.uri));
        ASSERT_NE (found, nullptr);
        EXPECT_EQ (found->name, e.name);
        EXPECT_EQ (found->manufacturerName, "LSP LV2");
        EXPECT_EQ (found->pluginFormatName, "LV2");
        EXPECT_EQ (found->numInputChannels, e.channels);
    }
}

// Debian's swh plug-ins, which free memory they never allocated when an instance is destroyed
// without ever having been activated, as JUCE's LV2 host does with the first instance when it is
// prepared: the scan goes through a band's steps with each plug-in, so they end on the blacklist, and
// the library creates nothing that is on it.
TEST_F (Lv2LibraryTest, ScanPutsThePluginsThatCrashInABandsStepsOnTheBlacklist)
{
    const juce::File system ("/usr/lib/lv2");
    if (! system.getChildFile ("allpass-swh.lv2").isDirectory() || ! system.getChildFile ("amp-swh.lv2").isDirectory())
        GTEST_SKIP() << "Debian's swh-lv2 is not installed (scripts/deps.sh installs it)";

    const auto folder = osvtest::scratchFolder ("lv2-swh");
    for (auto name : { "allpass-swh.lv2", "amp-swh.lv2" })
        ASSERT_TRUE (system.getChildFile (name).createSymbolicLink (folder.getChildFile (name), true));

    osv::Library library;
    library.setScannerProgram (kScanner);
    ASSERT_TRUE (osvtest::runScan (library, foldersOf ({ folder }), 240000, "LV2").ended);

    const juce::String swh = "http://plugin.org.uk/swh-plugins/";
    auto blacklisted = library.plugins().getBlacklistedFiles();
    blacklisted.sort (false);
    EXPECT_EQ (blacklisted.joinIntoString (" "), swh + "allpass_c " + swh + "allpass_l " + swh + "allpass_n");
    ASSERT_EQ (library.plugins().getNumTypes(), 1);
    const auto amp = library.plugins().getTypes()[0];
    EXPECT_EQ (amp.fileOrIdentifier, swh + "amp");

    EXPECT_NE (library.create (amp), nullptr);
    juce::PluginDescription crasher = amp;
    crasher.fileOrIdentifier = swh + "allpass_c";
    crasher.uniqueId = amp.uniqueId + 1;
    juce::String why;
    EXPECT_EQ (library.create (crasher, &why), nullptr);
    EXPECT_EQ (why, "it is on the blacklist");
}

// An LV2 plug-in whose only ports are designated left, in no group (as Calf's mono compressor's
// are), gets a one-channel bus from JUCE that is neither mono nor a discrete channel: it still runs
// as a mono plug-in, once in a mono band and once per channel in a stereo band.
TEST_F (Lv2LibraryTest, APluginWhosePortsAreDesignatedLeftRunsAsMonoInEitherWidth)
{
    static constexpr int kBlock = 256;
    const auto folder = osvtest::scratchFolder ("lv2-left");
    osvtest::copyLv2Bundle ("OsvLv2LeftOnly", folder);
    osv::Library library;
    library.setPaths ("LV2", foldersOf ({ folder }));

    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels == 1 ? "mono band" : "stereo band");
        osv::Host host;
        host.factory = [&library] (const juce::PluginDescription& d) { return library.create (d); };
        host.prepare (48000.0, kBlock, channels, false);
        juce::String error;
        ASSERT_TRUE (host.load (0, 0, library.create (lv2Description ("OsvLv2LeftOnly")), error)) << error;

        const auto& slot = host.slots[0][0];
        EXPECT_EQ (slot.instance->getTotalNumInputChannels(), 1);
        EXPECT_EQ (slot.twin != nullptr, channels == 2);

        juce::AudioProcessorParameter* gain = nullptr;
        for (auto* parameter : slot.instance->getParameters())
            if (parameter->getName (16) == "Gain")
                gain = parameter;
        ASSERT_NE (gain, nullptr);
        gain->setValueNotifyingHost (0.5f);  // 0 .. 4: × 2, in both instances

        juce::AudioBuffer<float> band (2, kBlock), dry (2, kBlock);
        for (int chunk = 0; chunk < 8; ++chunk)  // past the 10 ms fade-in
        {
            juce::FloatVectorOperations::fill (band.getWritePointer (0), 1.0f, kBlock);
            juce::FloatVectorOperations::fill (band.getWritePointer (1), -0.5f, kBlock);
            host.pickUp();
            host.runBand (0, band.getArrayOfWritePointers(), dry.getArrayOfWritePointers(), channels, kBlock, 1.0f,
                          nullptr);
        }
        EXPECT_FLOAT_EQ (band.getSample (0, kBlock - 1), 2.0f);
        if (channels == 2)
        {
            EXPECT_FLOAT_EQ (band.getSample (1, kBlock - 1), -1.0f);
        }
        host.releaseAll();
    }
}

} // namespace
