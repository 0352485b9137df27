// A coordinator in a process of its own, so that a test can kill it and watch what the scanner
// program does when its coordinator dies. Usage: osv_probe_coordinator <scanner program>
// Starts the program as the plug-in does, prints "ready" once connected, then waits forever.

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
constexpr int kConnectionTimeoutMs = 8000;

class ProbeCoordinator final : public juce::ChildProcessCoordinator
{
public:
    ~ProbeCoordinator() override { killWorkerProcess(); }
};
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 2)
        return 2;

    juce::ScopedJuceInitialiser_GUI juceSystem;
    ProbeCoordinator coordinator;

    if (! coordinator.launchWorkerProcess (juce::File (juce::String::fromUTF8 (argv[1])), "oskaverascan", kConnectionTimeoutMs, 0))
        return 3;

    std::printf ("ready\n");
    std::fflush (stdout);
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
