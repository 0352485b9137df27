// osv_bench_manager: the plug-in manager's list work with 5,000 known plug-ins, against one 60 Hz
// frame (16.7 ms) of the message thread.
//   keystroke      one edit of the search box of the shown COLLECTION view: the manager's text-change
//                  handler, after the box's text was set (untimed). Typing "comp" letter by letter and
//                  erasing it again; and erasing the last letter alone, after which all 5,000 rows
//                  match again (the longest list).
//   scan step      what the message thread does for one plug-in that a scan found while the manager
//                  is hidden: the known list's and the library's broadcasts, delivered synchronously.
//                  The description was added beforehand (untimed, as the scan thread does), and a scan
//                  object stands in the library (never started) so that the library does not write
//                  its file, as during a real scan.
//                  For comparison the same step with the FINDER or the COLLECTION shown, and with no
//                  manager at all (the library's own share).
// Manual wall-clock time per step; "ms" is the mean of a run and "of_frame" that mean over 16.7 ms
// (below 1 fits in a frame). The manager sits in a 1000 x 640 parent that is never put on the desktop.
#include "library/ListFile.h"
#include "manager/Manager.h"

#include "prefs/Prefs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

// Stands in for a scan thread: a scan as the library sees one running, without its thread, and the
// steps such a thread reports.
namespace osv
{
struct LibraryProbe
{
    static void pretendScanning (Library& library)
    {
        library.scan = std::make_unique<Library::Scan> (library, *library.format ("VST3"), library.paths ("VST3"));
    }

    static void stopPretending (Library& library)
    {
        library.scan.reset();
        library.progress = 0.0f;
    }

    static void step (Library& library, const juce::String& file, float progress)
    {
        {
            const juce::ScopedLock sl (library.lock);
            library.currentFile = file;
        }
        library.progress = progress;
    }
};
} // namespace osv

namespace
{
constexpr int kKnown = 5000;
constexpr double kFrameMs = 1000.0 / 60.0;
constexpr int kWidth = 1000, kHeight = 640;

// Where plug-in `index` lives: a VST3 bundle, or every third one an LV2 URI.
juce::String fileOf (int index)
{
    return index % 3 == 0 ? "urn:bench:" + juce::String (index) : "/bench/plugins/" + juce::String (index) + ".vst3";
}

juce::PluginDescription makeDescription (int index, juce::Random& random)
{
    // Names of two or three syllables and 120 manufacturers, so that searches match a realistic share.
    static const char* const syllables[] { "ka", "ro", "com", "pre", "ssor", "del", "ay", "ver", "b", "eq", "li",
                                           "mi", "ter", "cho", "rus", "fla", "nger", "gate", "sat", "ur" };
    juce::String name;
    const int count = 2 + random.nextInt (2);
    for (int s = 0; s < count; ++s)
        name << syllables[random.nextInt ((int) std::size (syllables))];
    name = name.substring (0, 1).toUpperCase() + name.substring (1) + " " + juce::String (index);

    juce::PluginDescription d;
    d.name = d.descriptiveName = name;
    d.manufacturerName = "Maker " + juce::String (random.nextInt (120));
    d.pluginFormatName = index % 3 == 0 ? "LV2" : "VST3";
    d.fileOrIdentifier = fileOf (index);
    d.uniqueId = d.deprecatedUid = index + 1;
    d.category = "Fx";
    return d;
}

void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

// One library with kKnown plug-ins for the whole run; a manager on demand.
struct Rig
{
    Rig()
    {
        // A list file left by an earlier run would be read back.
        osv::prefs().open()->getFile().getSiblingFile (osv::ListFile::kFileName).deleteFile();
        library = std::make_unique<osv::Library>();
        juce::Random random (42);
        for (int i = 0; i < kKnown; ++i)
            library->plugins().addType (makeDescription (i, random));
        pump();  // the additions' broadcasts: the library saves once
        parent.setBounds (0, 0, kWidth, kHeight);
    }

    std::unique_ptr<osv::Manager> makeManager()
    {
        auto manager = std::make_unique<osv::Manager> (*library, host);
        parent.addChildComponent (*manager);
        manager->setBounds (parent.getLocalBounds());
        return manager;
    }

    void pretendScanning() { osv::LibraryProbe::pretendScanning (*library); }
    void stopPretending() { osv::LibraryProbe::stopPretending (*library); }

    std::unique_ptr<osv::Library> library;
    osv::Host host;
    juce::Component parent;
};

std::unique_ptr<Rig> theRig;  // made in main once JUCE runs, gone before JUCE stops

Rig& rig()
{
    return *theRig;
}

template <typename Work>
double timeMs (Work&& work)
{
    const auto begin = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - begin).count();
}

void report (benchmark::State& state, double totalMs)
{
    const double mean = totalMs / (double) state.iterations();
    state.counters["ms"] = mean;
    state.counters["of_frame"] = mean / kFrameMs;
}

// `edits` are set in turn, each followed by the manager's handler; only those at odd places are timed.
void keystrokes (benchmark::State& state, const std::vector<const char*>& edits)
{
    auto& r = rig();
    auto manager = r.makeManager();
    manager->show (osv::Manager::View::collection);
    pump();
    size_t next = 0;
    double totalMs = 0.0;
    for (auto _ : state)
    {
        manager->search.setText (edits[next], juce::dontSendNotification);
        manager->search.onTextChange();
        next = (next + 1) % edits.size();
        manager->search.setText (edits[next], juce::dontSendNotification);
        next = (next + 1) % edits.size();
        const auto ms = timeMs ([&] { manager->search.onTextChange(); });
        state.SetIterationTime (ms / 1000.0);
        totalMs += ms;
    }
    report (state, totalMs);
    manager->search.clear();
    manager->search.onTextChange();
    pump();
}

// Typing "comp" and erasing it, letter by letter: every edit is timed once over two iterations.
void typing (benchmark::State& state)
{
    keystrokes (state, { "", "c", "co", "com", "comp", "com", "co", "c", "", "c", "co", "com", "comp", "com", "co", "c", "" });
}

// Erasing the last letter, after which all 5,000 rows match again: the longest list.
void erasingTheLastLetter (benchmark::State& state)
{
    keystrokes (state, { "c", "" });
}

enum class Shown { noManager, hidden, finder, collection };

// One found plug-in per step, delivered. The scan's current file then moves on to the next plug-in's,
// as the scan thread moves it, so the manager judges the file just found. The plug-ins found go again
// after the run (untimed).
void scanStep (benchmark::State& state, Shown shown)
{
    auto& r = rig();
    auto manager = shown == Shown::noManager ? nullptr : r.makeManager();
    if (manager != nullptr)
    {
        manager->show (shown == Shown::finder ? osv::Manager::View::finder : osv::Manager::View::collection);
        manager->setVisible (shown != Shown::hidden);
    }
    r.pretendScanning();
    pump();
    juce::Random random (7);
    int index = kKnown;
    std::vector<juce::PluginDescription> added;
    double totalMs = 0.0;
    for (auto _ : state)
    {
        added.push_back (makeDescription (index++, random));
        r.library->plugins().addType (added.back());
        osv::LibraryProbe::step (*r.library, fileOf (index), (float) (index % 100) / 100.0f);
        const auto ms = timeMs ([&] {
            r.library->plugins().dispatchPendingMessages();
            r.library->dispatchPendingMessages();
        });
        state.SetIterationTime (ms / 1000.0);
        totalMs += ms;
        pump();  // the posted messages that the synchronous deliveries left behind
    }
    report (state, totalMs);
    r.stopPretending();
    for (const auto& d : added)
        r.library->plugins().removeType (d);
    pump();
}

void scanStepHidden (benchmark::State& state) { scanStep (state, Shown::hidden); }
void scanStepNoManager (benchmark::State& state) { scanStep (state, Shown::noManager); }
void scanStepFinder (benchmark::State& state) { scanStep (state, Shown::finder); }
void scanStepCollection (benchmark::State& state) { scanStep (state, Shown::collection); }
} // namespace

BENCHMARK (typing)->Name ("keystroke/typing and erasing/collection shown/5000 known")->UseManualTime()
    ->Unit (benchmark::kMillisecond)->Iterations (400)->Repetitions (3);
BENCHMARK (erasingTheLastLetter)->Name ("keystroke/erasing the last letter/collection shown/5000 known")->UseManualTime()
    ->Unit (benchmark::kMillisecond)->Iterations (200)->Repetitions (3);
BENCHMARK (scanStepHidden)->Name ("scan step/manager hidden/5000 known")->UseManualTime()->Unit (benchmark::kMillisecond)
    ->Iterations (200)->Repetitions (3);
BENCHMARK (scanStepFinder)->Name ("scan step/finder shown/5000 known")->UseManualTime()->Unit (benchmark::kMillisecond)
    ->Iterations (200)->Repetitions (3);
BENCHMARK (scanStepCollection)->Name ("scan step/collection shown/5000 known")->UseManualTime()
    ->Unit (benchmark::kMillisecond)->Iterations (200)->Repetitions (3);
BENCHMARK (scanStepNoManager)->Name ("scan step/no manager/5000 known")->UseManualTime()->Unit (benchmark::kMillisecond)
    ->Iterations (200)->Repetitions (3);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    // Fonts and components need JUCE's GUI side started; nothing here needs a display.
    juce::ScopedJuceInitialiser_GUI juce;
    std::printf ("Plug-in manager with %d known plug-ins; budget one frame = %.1f ms (of_frame below 1 fits)\n",
                 kKnown, kFrameMs);
    theRig = std::make_unique<Rig>();
    benchmark::RunSpecifiedBenchmarks();
    theRig.reset();
    benchmark::Shutdown();
    return 0;
}
