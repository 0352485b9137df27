// What an open editor costs its host process on a real X display: the CPU time of the whole process
// (every thread) over a window of wall-clock time, with and without the editor on the desktop, first
// with nothing changing and then while an audio thread plays noise through the processor in real time.
// The editor's share is the difference; the goals are 0.5 points of one core when nothing changes and
// 2 points while music plays, at zoom 1. The message loop blocks between events as a host's does, and
// each figure is the least of several rounds that alternate closed and open: whatever else loads a
// shared machine only adds to a window's figure.
#include "EditorBench.h"
#include "common/OpenRig.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace juce
{
// JUCE's own step of its message loop (juce_events): dispatches the next event, waiting for one when
// told not to return. MessageManager::runDispatchLoopUntil instead polls every millisecond, which no
// host does and which would swamp the figures.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace osvbench
{
namespace
{
constexpr double kIdleGoal = 0.5, kPlayingGoal = 2.0;  // points of one core
constexpr int kSettleMs = 1000;                         // before each window: open, start, settle
constexpr int kRounds = 5;

// Runs the message loop as a host does, blocked until the next event, for `ms` milliseconds.
void runMessageLoop (int ms)
{
    struct Stop : juce::Timer
    {
        bool done = false;
        void timerCallback() override { done = true; }
    } stop;
    stop.startTimer (ms);
    while (! stop.done)
        juce::dispatchNextMessageOnSystemQueue (false);
}

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1.0e-6
         + (double) usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1.0e-6;
}

// Per cent of one core over `seconds` of the message loop running as a host's would.
double measure (double seconds)
{
    runMessageLoop (kSettleMs);
    const double cpu0 = processCpuSeconds(), wall0 = juce::Time::getMillisecondCounterHiRes();
    runMessageLoop ((int) (seconds * 1000.0));
    const double cpu = processCpuSeconds() - cpu0, wall = (juce::Time::getMillisecondCounterHiRes() - wall0) * 0.001;
    return 100.0 * cpu / wall;
}

// Plays a tick's worth of noise every 33 ms, as a host's audio thread would deliver it.
struct Player : juce::Thread
{
    explicit Player (Rig& r) : juce::Thread ("bench player"), rig (r) {}
    void run() override
    {
        const double period = 1000.0 * kTickSamples / kSampleRate;
        double next = juce::Time::getMillisecondCounterHiRes();
        while (! threadShouldExit())
        {
            rig.play();
            next += period;
            const double wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 1.0)
                juce::Thread::sleep ((int) wait);
        }
    }
    Rig& rig;
};
} // namespace

int runIdle (double seconds)
{
    osvtest::installXErrorHandler();  // a bare X server answers some of JUCE's requests with errors
    Rig rig;
    if (! openOrSay (rig, kSetUpFailure))
        return 1;
    rig.editor.reset();  // made by open(); this run opens it on the desktop itself

    std::vector<double> cost[2][2];  // [playing][editor open], one figure per round
    for (int round = 0; round < kRounds; ++round)
        for (int open = 0; open < 2; ++open)
        {
            if (open == 1)
            {
                rig.editor.reset (dynamic_cast<OskaveraEditor*> (rig.processor->createEditorIfNeeded()));
                if (rig.editor == nullptr)
                    return 1;
                rig.editor->setSize (kBaseWidth, kBaseHeight);
                rig.editor->addToDesktop (0);  // its own timer starts now, as in a host
                rig.editor->setVisible (true);
            }
            for (int playing = 0; playing < 2; ++playing)
            {
                Player player (rig);
                if (playing == 1)
                    player.startThread();
                cost[playing][open].push_back (measure (seconds));
                player.stopThread (2000);
            }
            rig.editor.reset();
        }
    const auto least = [] (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); };

    std::printf ("Editor at zoom 1, 5 bands, 40 slots: CPU of the whole process, %% of one core over %.0f s,\n"
                 "the least of %d rounds of closed and open\n\n", seconds, kRounds);
    std::printf ("%-22s %10s %12s %16s %8s\n", "", "no editor", "editor open", "editor's share", "goal");
    const char* rows[] { "nothing changing", "noise playing" };
    const double goals[] { kIdleGoal, kPlayingGoal };
    for (int playing = 0; playing < 2; ++playing)
    {
        const double closed = least (cost[playing][0]), open = least (cost[playing][1]);
        std::printf ("%-22s %10.2f %12.2f %16.2f %8.1f\n", rows[playing], closed, open, open - closed, goals[playing]);
    }
    return 0;
}
} // namespace osvbench
