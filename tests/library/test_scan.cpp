// Scanning through osv::Library::Scan: the real scanner program on the fixture plug-ins (the crasher,
// the hanger, bundles without a plug-in), and a fake one for replies the real one never sends and
// for counting requests. The hanging file's full time-out is in test_scan_timeout.cpp.
#include "LibraryRig.h"
#include "Processes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <unistd.h>

namespace
{

const juce::File kScanner (OSV_SCANNER_PROGRAM);
const juce::File kFakeScanner (OSV_FAKE_SCANNER);
constexpr double kAbortBoundMs = 250.0;

juce::StringArray namesOf (const juce::KnownPluginList& list)
{
    juce::StringArray names;
    for (const auto& d : list.getTypes())
        names.add (d.name);
    names.sort (false);
    return names;
}

// The fake scanner's request log: one "<process id> <path>" line per request.
struct RequestLog
{
    juce::File file;

    RequestLog() : file (osvtest::scratchFolder ("log").getChildFile ("requests.txt"))
    {
        osvtest::setEnvironment ("OSV_FAKE_SCANNER_LOG", file.getFullPathName().toRawUTF8());
    }

    ~RequestLog() { osvtest::setEnvironment ("OSV_FAKE_SCANNER_LOG", nullptr); }

    juce::StringArray lines() const
    {
        juce::StringArray result;
        file.readLines (result);
        result.removeEmptyStrings();
        return result;
    }

    juce::StringArray paths() const
    {
        juce::StringArray result;
        for (const auto& line : lines())
            result.add (line.fromFirstOccurrenceOf (" ", false, false));
        result.sort (false);
        return result;
    }

    juce::StringArray processes() const
    {
        juce::StringArray result;
        for (const auto& line : lines())
            result.addIfNotAlreadyThere (line.upToFirstOccurrenceOf (" ", false, false));
        return result;
    }
};

// A stand-in for the scanner program: a shell script that notes "<what> <process id>" in a log for
// every process it starts (each start of the script itself as "start"), then does what `body` says.
struct StandIn
{
    juce::File program, log;

    StandIn (const juce::String& name, const juce::String& body)
    {
        const auto folder = osvtest::scratchFolder (name);
        program = folder.getChildFile ("OSKAVERA Escaner");
        log = folder.getChildFile ("started.txt");
        program.replaceWithText ("#!/bin/sh\nLOG=" + log.getFullPathName().quoted ('\'') + "\necho \"start $$\" >> \"$LOG\"\n" + body,
                                 false, false, "\n");
        program.setExecutePermission (true);
    }

    // The ids logged for `what`.
    std::vector<pid_t> logged (const juce::String& what) const
    {
        juce::StringArray lines;
        log.readLines (lines);
        std::vector<pid_t> ids;
        for (const auto& line : lines)
            if (line.upToFirstOccurrenceOf (" ", false, false) == what)
                ids.push_back ((pid_t) line.fromFirstOccurrenceOf (" ", false, false).getIntValue());
        return ids;
    }
};

// Children of this process that were not there before: ended ones that were never reaped count.
std::vector<pid_t> newChildren (const std::vector<pid_t>& before)
{
    auto now = osvtest::childrenOf (::getpid());
    now.erase (std::remove_if (now.begin(), now.end(),
                               [&] (pid_t p) { return std::find (before.begin(), before.end(), p) != before.end(); }),
               now.end());
    return now;
}

// Folders with `count` new bundles in them (empty, so only a stand-in program could describe them).
juce::File emptyBundles (const juce::String& name, int count)
{
    const auto folder = osvtest::scratchFolder (name);
    for (int i = 0; i < count; ++i)
        folder.getChildFile ("Plug" + juce::String (i) + ".vst3").getChildFile ("Contents").createDirectory();
    return folder;
}

juce::FileSearchPath foldersOf (std::initializer_list<juce::File> folders)
{
    juce::FileSearchPath path;
    for (const auto& f : folders)
        path.add (f);
    return path;
}

class ScanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        osvtest::initialiseJuce();
        osvtest::listFile().deleteFile();
        osvtest::setEnvironment ("OSV_FAKE_SCANNER_MODE", nullptr);
        osvtest::setEnvironment ("OSKAVERA_ESCANER_CUELGA", nullptr);
        library = std::make_unique<osv::Library>();
        library->setScannerProgram (kScanner);
    }

    void TearDown() override
    {
        library.reset();
        osvtest::pumpMessages (10);
    }

    std::unique_ptr<osv::Library> library;
};

//==============================================================================
// The scan works through the file list from its end, so of folders [first, second] the second's
// files are examined first.
TEST_F (ScanTest, CrashingFileIsBlacklistedWhenTheScanEndsAndANewScannerProgramGoesOn)
{
    const auto first = osvtest::scratchFolder ("after-crash");
    const auto second = osvtest::scratchFolder ("crash");
    const auto gain = osvtest::copyBundle ("OsvGain", first);
    const auto twoClasses = osvtest::copyBundle ("OsvTwoClasses", first);
    const auto crasher = osvtest::copyBundle ("OsvCrashOnLoad", second);

    const auto outcome = osvtest::runScan (*library, foldersOf ({ first, second }));
    ASSERT_TRUE (outcome.ended);
    EXPECT_EQ (outcome.blacklistedDuringScan, 0) << "failed files wait for the scan's end";

    // A shell's classes all arrive.
    EXPECT_EQ (namesOf (library->plugins()), juce::StringArray ({ "OsvGain", "OsvTwoA", "OsvTwoB" }));
    EXPECT_EQ (library->plugins().getBlacklistedFiles(), juce::StringArray ({ crasher.getFullPathName() }));
    EXPECT_FLOAT_EQ (library->scanProgress(), 1.0f);
    EXPECT_TRUE (osvtest::childProcessesRunning (kScanner, ::getpid()).empty()) << "no scanner program outside a scan";

    const auto saved = osvtest::listFile().loadFileAsString();
    EXPECT_TRUE (saved.contains ("<BLACKLISTED id=\"" + crasher.getFullPathName() + "\"/>"));
    EXPECT_TRUE (saved.contains ("name=\"OsvTwoB\""));

    // The next scan sends neither the blacklisted file nor the known, unchanged ones.
    RequestLog log;
    library->setScannerProgram (kFakeScanner);
    ASSERT_TRUE (osvtest::runScan (*library, foldersOf ({ first, second })).ended);
    EXPECT_TRUE (log.lines().isEmpty()) << log.lines().joinIntoString ("\n");
    EXPECT_EQ (library->plugins().getNumTypes(), 3);
    juce::ignoreUnused (gain, twoClasses);
}

TEST_F (ScanTest, OnlyNewFilesAreSentToTheScannerProgram)
{
    const auto folder = osvtest::scratchFolder ("thirteen");
    juce::StringArray fresh;

    for (int i = 0; i < 13; ++i)
    {
        const auto bundle = folder.getChildFile ("Plug" + juce::String (i) + ".vst3");
        bundle.getChildFile ("Contents").createDirectory();

        if (i % 4 == 1)  // three new ones among ten known
        {
            fresh.add (bundle.getFullPathName());
            continue;
        }

        juce::PluginDescription known;
        known.name = bundle.getFileNameWithoutExtension();
        known.pluginFormatName = "VST3";
        known.fileOrIdentifier = bundle.getFullPathName();
        known.uniqueId = i + 1;
        known.lastFileModTime = bundle.getLastModificationTime();
        library->plugins().addType (known);
    }
    ASSERT_EQ (fresh.size(), 3);
    fresh.sort (false);

    RequestLog log;
    library->setScannerProgram (kFakeScanner);
    ASSERT_TRUE (osvtest::runScan (*library, foldersOf ({ folder })).ended);

    EXPECT_EQ (log.paths(), fresh);
    EXPECT_EQ (log.processes().size(), 1) << "one scanner program serves the whole scan";
    EXPECT_EQ (library->plugins().getNumTypes(), 13);
}

TEST_F (ScanTest, KnownFileModifiedSinceItsScanIsScannedAgain)
{
    const auto folder = osvtest::scratchFolder ("modified");
    const auto gain = osvtest::copyBundle ("OsvGain", folder);
    const auto latency = osvtest::copyBundle ("OsvLatency64", folder);
    ASSERT_TRUE (osvtest::runScan (*library, foldersOf ({ folder })).ended);
    ASSERT_EQ (namesOf (library->plugins()), juce::StringArray ({ "OsvGain", "OsvLatency64" }));

    // A description's info time says when the scanner program made it.
    const auto infoTime = [this] (const juce::File& bundle)
    {
        return library->plugins().getTypeForFile (bundle.getFullPathName())->lastInfoUpdateTime;
    };
    const auto gainBefore = infoTime (gain);
    const auto latencyBefore = infoTime (latency);
    const auto modified = juce::Time::getCurrentTime() + juce::RelativeTime::hours (1);
    ASSERT_TRUE (gain.setLastModificationTime (modified));

    ASSERT_TRUE (osvtest::runScan (*library, foldersOf ({ folder })).ended);
    EXPECT_EQ (library->plugins().getNumTypes(), 2);
    EXPECT_GT (infoTime (gain), gainBefore);
    EXPECT_EQ (library->plugins().getTypeForFile (gain.getFullPathName())->lastFileModTime, gain.getLastModificationTime());
    EXPECT_EQ (infoTime (latency), latencyBefore);
}

// ABORT while the scanner program is stuck in a plug-in: the scan stops, the program goes,
// nothing is recorded for that file, and what failed before it is blacklisted.
TEST_F (ScanTest, AbortWhileTheScannerProgramWorksStopsItAndBlacklistsOnlyEarlierFailures)
{
    // Examined in this order: the bundle without a plug-in (recorded), the hanger, the plain file.
    const auto last = osvtest::scratchFolder ("plain-file");
    const auto middle = osvtest::scratchFolder ("hang");
    const auto first = osvtest::scratchFolder ("no-binary");
    const auto plainFile = last.getChildFile ("OsvPlainFile.vst3");
    ASSERT_TRUE (osvtest::fixture ("OsvPlainFile").copyFileTo (plainFile));
    const auto hanger = osvtest::copyBundle ("OsvHangOnLoad", middle);
    const auto noBinary = osvtest::copyBundle ("OsvNoBinary", first);

    library->startScan ("VST3", foldersOf ({ last, middle, first }));

    ASSERT_TRUE (osvtest::pumpUntil ([this, &hanger]
                                     {
                                         return library->scanningFile() == hanger.getFullPathName();
                                     },
                                     60000));
    // Long enough for the request to reach the program and the plug-in to start hanging.
    osvtest::pumpMessages (1000);
    ASSERT_TRUE (library->isScanning());
    const auto programs = osvtest::childProcessesRunning (kScanner, ::getpid());
    ASSERT_EQ (programs.size(), 1u);

    const auto abortStarted = juce::Time::getMillisecondCounterHiRes();
    library->stopScan();
    const auto abortMs = juce::Time::getMillisecondCounterHiRes() - abortStarted;

    // Catches a hang only (osv_bench_abort measures it: 5 to 35 ms); the stuck program must not be
    // waited for.
    EXPECT_LT (abortMs, kAbortBoundMs);
    EXPECT_FALSE (library->isScanning());
    EXPECT_FLOAT_EQ (library->scanProgress(), 2.0f / 3.0f) << "the plain file was never examined";
    EXPECT_EQ (library->plugins().getNumTypes(), 0);
    EXPECT_EQ (library->plugins().getBlacklistedFiles(), juce::StringArray (noBinary.getFullPathName()));
    const auto saved = osvtest::listFile().loadFileAsString();
    EXPECT_TRUE (saved.contains (noBinary.getFullPathName()));
    EXPECT_FALSE (saved.contains (hanger.getFullPathName()));

    // The program stuck in the plug-in is ended with the scan, not left to time out on its own.
    EXPECT_FALSE (osvtest::processIsAlive (programs[0]));
}

TEST_F (ScanTest, MissingScannerProgramLeavesTheCollectionUnchangedAndBlacklistsNothing)
{
    const auto folder = osvtest::scratchFolder ("no-program");
    osvtest::copyBundle ("OsvGain", folder);
    osvtest::copyBundle ("OsvCrashOnLoad", folder);
    const auto notExecutable = osvtest::scratchFolder ("not-executable").getChildFile ("OSKAVERA Escaner");
    ASSERT_TRUE (notExecutable.replaceWithText ("#!/bin/sh\n"));

    for (const auto& program : { folder.getChildFile ("OSKAVERA Escaner"), notExecutable })
    {
        SCOPED_TRACE (program.getFullPathName().toStdString());
        library->setScannerProgram (program);
        ASSERT_TRUE (osvtest::runScan (*library, foldersOf ({ folder })).ended);
        EXPECT_EQ (library->plugins().getNumTypes(), 0);
        EXPECT_TRUE (library->plugins().getBlacklistedFiles().isEmpty());
        EXPECT_FLOAT_EQ (library->scanProgress(), 1.0f);
    }
}

// A program that starts but never connects, whether it ends at once or lives on (here a script that
// waits for a process it started), costs the files nothing: no result, nothing recorded. After two
// such starts in a row the scan ends instead of trying again for every remaining file, and every
// process the programs started is gone, reaped by this process where it is a child of it.
struct UnconnectedProgram
{
    const char* name;
    const char* body;
};

TEST_F (ScanTest, ProgramThatNeverConnectsRecordsNothingEndsTheScanAfterTwoStartsAndLeavesNoProcess)
{
    const UnconnectedProgram programs[] = {
        { "exits-at-once", "exit 0\n" },
        { "never-connects", "sleep 600 &\necho \"sleeper $!\" >> \"$LOG\"\nwait\n" },
    };

    for (const auto& unconnected : programs)
    {
        SCOPED_TRACE (unconnected.name);
        const StandIn standIn (unconnected.name, unconnected.body);
        library->setScannerProgram (standIn.program);
        const auto folder = emptyBundles (juce::String (unconnected.name) + "-files", 4);
        const auto before = osvtest::childrenOf (::getpid());

        ASSERT_TRUE (osvtest::runScan (*library, foldersOf ({ folder })).ended);

        EXPECT_EQ (library->plugins().getNumTypes(), 0);
        EXPECT_TRUE (library->plugins().getBlacklistedFiles().isEmpty());
        EXPECT_FALSE (osvtest::listFile().loadFileAsString().contains ("BLACKLISTED"));
        const auto starts = standIn.logged ("start");
        EXPECT_EQ (starts.size(), 2u) << "four files, and the scan ends after the second failed start";
        EXPECT_TRUE (newChildren (before).empty()) << "a child left running or unreaped";
        for (const auto pid : starts)
            EXPECT_FALSE (osvtest::processIsAlive (pid));
        for (const auto pid : standIn.logged ("sleeper"))
            EXPECT_FALSE (osvtest::processIsAlive (pid)) << "a process the program started outlived it";
    }
}

// The scanner program started by a wrapper script that runs it as its own child: the scan works as
// with the program itself, and afterwards neither the wrapper nor the program is left, running or
// unreaped.
TEST_F (ScanTest, ProgramStartedThroughAWrapperScriptScansAndEndsWithEverythingItStarted)
{
    const StandIn wrapper ("wrapper",
                           "sh -c 'echo \"real $$\" >> \"$1\"; shift; exec \"$@\"' real \"$LOG\" "
                               + kScanner.getFullPathName().quoted ('\'') + " \"$@\"\n");
    library->setScannerProgram (wrapper.program);
    // The second folder's crasher is examined first and ends the first program; the other two
    // files need a second one.
    const auto first = osvtest::scratchFolder ("wrapped");
    const auto second = osvtest::scratchFolder ("wrapped-crash");
    osvtest::copyBundle ("OsvGain", first);
    osvtest::copyBundle ("OsvTwoClasses", first);
    const auto crasher = osvtest::copyBundle ("OsvCrashOnLoad", second);
    const auto before = osvtest::childrenOf (::getpid());

    ASSERT_TRUE (osvtest::runScan (*library, foldersOf ({ first, second })).ended);

    EXPECT_EQ (namesOf (library->plugins()), juce::StringArray ({ "OsvGain", "OsvTwoA", "OsvTwoB" }));
    EXPECT_EQ (library->plugins().getBlacklistedFiles(), juce::StringArray ({ crasher.getFullPathName() }));
    const auto programs = wrapper.logged ("real");
    EXPECT_EQ (programs.size(), 2u);
    EXPECT_TRUE (newChildren (before).empty()) << "a child left running or unreaped";
    for (const auto pid : programs)
        EXPECT_FALSE (osvtest::processIsAlive (pid)) << "a scanner program outlived its scan";
}

// Replies the real program never sends, from the fake one.
struct OddReply
{
    const char* mode;
    bool found;  // the file's description arrives; otherwise the file is recorded as failed
};

TEST_F (ScanTest, RepliesCountEveryPluginChildWhateverTheRootAndRecordFilesWithNone)
{
    const OddReply replies[] = { { "otherRoot", true }, { "empty", false }, { "notXml", false } };

    for (const auto& reply : replies)
    {
        SCOPED_TRACE (reply.mode);
        library.reset();
        osvtest::listFile().deleteFile();
        library = std::make_unique<osv::Library>();
        library->setScannerProgram (kFakeScanner);
        osvtest::setEnvironment ("OSV_FAKE_SCANNER_MODE", reply.mode);

        const auto folder = osvtest::scratchFolder (reply.mode);
        const auto a = osvtest::copyBundle ("OsvGain", folder, "ReplyA");
        const auto b = osvtest::copyBundle ("OsvGain", folder, "ReplyB");
        RequestLog log;
        ASSERT_TRUE (osvtest::runScan (*library, foldersOf ({ folder })).ended);

        EXPECT_EQ (log.processes().size(), 1) << "a reply of any kind keeps the program running";
        if (reply.found)
        {
            EXPECT_EQ (namesOf (library->plugins()), juce::StringArray ({ "ReplyA", "ReplyB" }));
            EXPECT_TRUE (library->plugins().getBlacklistedFiles().isEmpty());
        }
        else
        {
            EXPECT_EQ (library->plugins().getNumTypes(), 0);
            auto blacklisted = library->plugins().getBlacklistedFiles();
            blacklisted.sort (false);
            EXPECT_EQ (blacklisted, juce::StringArray (a.getFullPathName(), b.getFullPathName()));
        }
    }
}

TEST_F (ScanTest, ScanThatFindsTheProductItselfNeverOffersIt)
{
    const auto folder = osvtest::scratchFolder ("product");
    osvtest::copyBundle ("OsvGain", folder, "OSKAVERA");
    osvtest::copyBundle ("OsvGain", folder);
    library->setScannerProgram (kFakeScanner);
    osvtest::setEnvironment ("OSV_FAKE_SCANNER_MODE", "product");

    ASSERT_TRUE (osvtest::runScan (*library, foldersOf ({ folder })).ended);
    EXPECT_EQ (library->plugins().getNumTypes(), 0);
    EXPECT_TRUE (library->plugins().getBlacklistedFiles().isEmpty());
    EXPECT_FALSE (osvtest::listFile().loadFileAsString().contains ("Vallecorinto"));
}

TEST_F (ScanTest, ScanOfTheRealProductBundleNeverOffersIt)
{
    const juce::File bundle (OSV_PLUGIN_BUNDLE);
    if (juce::String (OSV_PLUGIN_BUNDLE).isEmpty() || ! bundle.isDirectory())
        GTEST_SKIP() << "the plug-in is not built";

    const auto folder = osvtest::scratchFolder ("real-product");
    ASSERT_TRUE (bundle.copyDirectoryTo (folder.getChildFile ("OSKAVERA.vst3")));
    osvtest::copyBundle ("OsvGain", folder);

    ASSERT_TRUE (osvtest::runScan (*library, foldersOf ({ folder })).ended);
    EXPECT_EQ (namesOf (library->plugins()), juce::StringArray ("OsvGain"));
    EXPECT_TRUE (library->plugins().getBlacklistedFiles().isEmpty()) << "the product was found, then dropped";
    EXPECT_FALSE (osvtest::listFile().loadFileAsString().contains ("Vallecorinto"));
}

} // namespace
