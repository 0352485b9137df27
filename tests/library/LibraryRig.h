// What the library tests share: the list file of the isolated test home, scratch folders with
// copies of the fixture bundles, and running a scan to its end while the test thread pumps the
// message loop. Test thread only (it is the message thread).
#pragma once

#include "library/Library.h"

#include <functional>
#include <vector>

#include <sys/types.h>

namespace osvtest
{

// Where every osv::Library of the test process reads and writes its list file.
juce::File listFile();

// A new, empty folder under the test home.
juce::File scratchFolder (const juce::String& name);

// Copies the fixture bundle `fixtureName` into `folder` as `<newName>.vst3` (the same name when
// empty), renaming its shared object to match, as VST3 requires. Returns the new bundle.
juce::File copyBundle (const juce::String& fixtureName, const juce::File& folder, const juce::String& newName = {});

// OSV_FIXTURE_DIR/lv2: the folder of the fixture LV2 bundles, holding nothing else.
juce::File lv2FixtureFolder();

// The URI of a fixture LV2 plug-in.
juce::String lv2Uri (const juce::String& fixtureName);

// Copies the fixture LV2 bundle `fixtureName` into `folder`; returns the new bundle.
juce::File copyLv2Bundle (const juce::String& fixtureName, const juce::File& folder);

// Pumps the message loop until `done` returns true or `timeoutMs` have passed; true if done.
bool pumpUntil (const std::function<bool()>& done, int timeoutMs);

struct ScanOutcome
{
    bool ended = false;             // the scan finished on its own within the time allowed
    int blacklistedDuringScan = 0;  // the largest blacklist seen while the scan ran
};

// Starts a scan of one format's folders as the manager does and pumps messages until the library
// has finished it (its async update ran finish).
ScanOutcome runScan (osv::Library& library, const juce::FileSearchPath& folders, int timeoutMs = 240000,
                     const juce::String& formatName = "VST3");

// The ids of every child of `parent`, whatever it runs and whether or not it has ended (zombies
// count: a child that ended and was never reaped is a leak of its parent).
std::vector<pid_t> childrenOf (pid_t parent);

// Sets (or, with a null value, removes) an environment variable of this process; the scanner
// programs it starts inherit it.
void setEnvironment (const char* name, const char* value);

} // namespace osvtest
