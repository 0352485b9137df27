// The one scan test that waits out the full 60-second time-out for a file: a plug-in that hangs
// while the scanner program loads it. Kept apart so that it runs beside the other tests.
#include "LibraryRig.h"
#include "Processes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{

const juce::File kScanner (OSV_SCANNER_PROGRAM);

TEST (ScanTimeout, HangingFileIsGivenUpAfterTheTimeOutAndTheScanGoesOn)
{
    osvtest::initialiseJuce();
    osvtest::listFile().deleteFile();
    osv::Library library;
    library.setScannerProgram (kScanner);
    ASSERT_EQ (osv::Library::kScanTimeoutMs, 60000);

    // The second folder's files come first: the hanger, then the gain in a new scanner program.
    const auto first = osvtest::scratchFolder ("after-hang");
    const auto second = osvtest::scratchFolder ("hang");
    osvtest::copyBundle ("OsvGain", first);
    const auto hanger = osvtest::copyBundle ("OsvHangOnLoad", second);
    juce::FileSearchPath folders;
    folders.add (first);
    folders.add (second);

    library.startScan ("VST3", folders);

    ASSERT_TRUE (osvtest::pumpUntil ([&] { return library.scanningFile() == hanger.getFullPathName(); },
                                     10000));
    ASSERT_TRUE (osvtest::pumpUntil ([&] { return ! osvtest::childProcessesRunning (kScanner, ::getpid()).empty(); }, 10000));
    const auto hungProgram = osvtest::childProcessesRunning (kScanner, ::getpid()).front();

    // Well within the time-out the scan still waits and nothing is recorded.
    osvtest::pumpMessages (30000);
    EXPECT_TRUE (library.isScanning());
    EXPECT_EQ (library.plugins().getNumTypes(), 0);

    ASSERT_TRUE (osvtest::pumpUntil ([&] { return ! library.isScanning(); }, 90000));
    EXPECT_EQ (library.plugins().getNumTypes(), 1);
    EXPECT_EQ (library.plugins().getBlacklistedFiles(), juce::StringArray ({ hanger.getFullPathName() }));
    EXPECT_TRUE (osvtest::pumpUntil ([&] { return ! osvtest::processIsAlive (hungProgram); }, 20000))
        << "the hung scanner program ends once disconnected";
}

} // namespace
