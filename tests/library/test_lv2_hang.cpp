// A scan of the fixture LV2 folder as it is built: a plain gain, one plug-in that crashes and one
// that hangs when instantiated. It waits out the scanner program's 60-second time-out for the
// hanging one, so it is a test program of its own that runs beside the others.
#include "LibraryRig.h"
#include "Processes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{

TEST (Lv2ScanTimeout, CrashingAndHangingLv2PluginsEndOnTheBlacklistAndTheGainsAreFound)
{
    osvtest::initialiseJuce();
    osvtest::listFile().deleteFile();
    const juce::File scanner (OSV_SCANNER_PROGRAM);
    osv::Library library;
    library.setScannerProgram (scanner);

    juce::FileSearchPath folders;
    folders.add (osvtest::lv2FixtureFolder());
    const auto outcome = osvtest::runScan (library, folders, 240000, "LV2");
    ASSERT_TRUE (outcome.ended);

    juce::StringArray known;
    for (const auto& type : library.plugins().getTypes())
        known.add (type.fileOrIdentifier);
    known.sort (false);
    EXPECT_EQ (known, juce::StringArray (osvtest::lv2Uri ("OsvLv2Gain"), osvtest::lv2Uri ("OsvLv2LeftOnly")));
    auto blacklisted = library.plugins().getBlacklistedFiles();
    blacklisted.sort (false);
    EXPECT_EQ (blacklisted, juce::StringArray (osvtest::lv2Uri ("OsvLv2CrashOnLoad"), osvtest::lv2Uri ("OsvLv2HangOnLoad")));
    EXPECT_TRUE (osvtest::childProcessesRunning (scanner, ::getpid()).empty()) << "no scanner program outside a scan";
}

} // namespace
