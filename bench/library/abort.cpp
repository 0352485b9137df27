// How long ABORT (osv::Library::finish) takes while the scanner program hangs inside a plug-in,
// and how long until that program is gone. Prints the figures of each run and their summary.

#include "LibraryRig.h"
#include "Processes.h"
#include "TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

// Each run starts a new Library on a folder that holds only a plug-in that hangs while loading,
// then times stopScan() and the end of the scanner process. Both figures count from the same
// instant, so the second includes the first.
int main()
{
    constexpr int kRuns = 8;
    osvtest::initialiseJuce();
    const auto home = juce::File::createTempFile ("home");
    home.createDirectory();
    // Set before the first Library exists, so that whatever is looked up through HOME lands in the
    // temporary folder, which is deleted after the summary.
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    const juce::File scanner (OSV_SCANNER_PROGRAM);
    std::vector<double> finishMs, goneMs;
    for (int run = 0; run < kRuns; ++run)
    {
        osv::Library library;
        library.setScannerProgram (scanner);
        const auto folder = osvtest::scratchFolder ("abort");
        const auto hanger = osvtest::copyBundle ("OsvHangOnLoad", folder);
        juce::FileSearchPath folders;
        folders.add (folder);
        library.startScan ("VST3", folders);
        osvtest::pumpUntil ([&] { return library.scanningFile() == hanger.getFullPathName(); }, 10000);
        osvtest::pumpMessages (500);  // the request has reached the program, which now hangs
        // The process has to be found before stopScan(), as it may be gone afterwards and there
        // would be nothing to watch.
        const auto programs = osvtest::childProcessesRunning (scanner, ::getpid());
        if (programs.empty())
        {
            std::fprintf (stderr, "no scanner program running\n");
            return 1;
        }

        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        library.stopScan();
        const auto t1 = juce::Time::getMillisecondCounterHiRes();
        // Messages keep running between the polls. The polling step limits the precision of this
        // figure to roughly a millisecond.
        while (osvtest::processIsAlive (programs.front()))
            osvtest::pumpMessages (1);
        const auto t2 = juce::Time::getMillisecondCounterHiRes();
        finishMs.push_back (t1 - t0);
        goneMs.push_back (t2 - t0);
        std::printf ("run %d: finish %.1f ms, program gone after %.1f ms\n", run, t1 - t0, t2 - t0);
    }
    std::sort (finishMs.begin(), finishMs.end());
    std::sort (goneMs.begin(), goneMs.end());
    // With eight sorted values, index 4 is the fifth smallest, so the median printed is the upper
    // of the two middle values.
    std::printf ("ABORT while the scanner program hangs, %d runs: finish min %.1f median %.1f max %.1f ms; "
                 "program gone min %.1f median %.1f max %.1f ms\n",
                 kRuns, finishMs.front(), finishMs[kRuns / 2], finishMs.back(), goneMs.front(), goneMs[kRuns / 2], goneMs.back());
    home.deleteRecursively();
    return 0;
}
