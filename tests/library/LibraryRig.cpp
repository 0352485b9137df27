/*
 * Prepares scratch folders with fixture copies and drives scans from the test thread. A scan test
 * copies bundles into a scratch folder, hands it to runScan and then inspects the outcome, the
 * list file or leftover child processes. runScan rests on pumpUntil, which alternates between
 * asking a condition and pumping a short slice of messages, because the scan ends through work
 * done on that same thread. Nothing is remembered between calls: what lasts is on disk, in the
 * environment or in the library passed in.
 */
#include "LibraryRig.h"

#include "TestSupport.h"
#include "prefs/Prefs.h"
#include "library/ListFile.h"

#include <cstdlib>

namespace osvtest
{

namespace
{
constexpr int kPumpSliceMs = 10;
} // namespace

juce::File listFile()
{
    // Derived from the preferences file, so the list file follows whatever home the preferences
    // resolve to.
    return osv::prefs().open()->getFile().getSiblingFile (osv::ListFile::kFileName);
}

juce::File scratchFolder (const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("scratch").getChildFile (name);
    // Wipes what an earlier run, or an earlier call with the same name, left there.
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

juce::File copyBundle (const juce::String& fixtureName, const juce::File& folder, const juce::String& newName)
{
    const auto name = newName.isEmpty() ? fixtureName : newName;
    const auto bundle = folder.getChildFile (name + ".vst3");
    fixture (fixtureName).copyDirectoryTo (bundle);

    for (const auto& arch : juce::RangedDirectoryIterator (bundle.getChildFile ("Contents"), false, "*", juce::File::findDirectories))
    {
        // After the copy the shared object still has the fixture's name. "OsvGain" copied as
        // "Copy" must end as Copy.vst3/Contents/<arch>/Copy.so.
        const auto so = arch.getFile().getChildFile (fixtureName + ".so");
        if (so.existsAsFile() && name != fixtureName)
            so.moveFileTo (arch.getFile().getChildFile (name + ".so"));
    }

    return bundle;
}

juce::File lv2FixtureFolder()
{
    return juce::File (OSV_FIXTURE_DIR).getChildFile ("lv2");
}

juce::String lv2Uri (const juce::String& fixtureName)
{
    return "urn:oskavera:fixture:" + fixtureName;
}

juce::File copyLv2Bundle (const juce::String& fixtureName, const juce::File& folder)
{
    const auto bundle = folder.getChildFile (fixtureName + ".lv2");
    lv2FixtureFolder().getChildFile (fixtureName + ".lv2").copyDirectoryTo (bundle);
    return bundle;
}

bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // The condition is asked before the clock, so one that already holds succeeds without pumping,
    // even with a timeout of 0.
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pumpMessages (kPumpSliceMs);
    }

    return true;
}

ScanOutcome runScan (osv::Library& library, const juce::FileSearchPath& folders, int timeoutMs,
                     const juce::String& formatName)
{
    ScanOutcome outcome;
    library.startScan (formatName, folders);

    outcome.ended = pumpUntil ([&]
                               {
                                   if (! library.isScanning())
                                       return true;
                                   // Keeps the maximum, so entries removed again before the scan
                                   // ends still count.
                                   outcome.blacklistedDuringScan = juce::jmax (outcome.blacklistedDuringScan,
                                                                               library.plugins().getBlacklistedFiles().size());
                                   return false;
                               },
                               timeoutMs);

    // A scan that ran out of time must not go on into the next test.
    if (! outcome.ended)
        library.stopScan();

    pumpMessages (kPumpSliceMs);  // the list's last change broadcasts
    return outcome;
}

std::vector<pid_t> childrenOf (pid_t parent)
{
    std::vector<pid_t> found;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = (pid_t) entry.getFile().getFileName().getIntValue();
        // Field 4 of /proc/<pid>/stat, after the parenthesised command name (which may hold
        // spaces) and the state, is the parent's id.
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        // "12 (a b) S 7 ..." leaves "S 7 ...", so fields[1] is 7. A process that ended meanwhile
        // gives no text and is skipped, and names such as "self" give pid 0.
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

        if (pid > 0 && fields.size() > 1 && fields[1].getIntValue() == parent)
            found.push_back (pid);
    }

    return found;
}

void setEnvironment (const char* name, const char* value)
{
    if (value == nullptr)
        ::unsetenv (name);
    else
        ::setenv (name, value, 1);
}

} // namespace osvtest
