// The temporary file an output is written to before it replaces its target, removed even when the renderer is
// interrupted (SIGINT), terminated (SIGTERM) or loses its terminal (SIGHUP) meanwhile. Only SIGKILL, which no
// program can catch, still leaves it behind.
// The signal handler only unlinks paths registered beforehand in a fixed table of lock-free flags and buffers,
// which is async-signal-safe; it then ends the process by the same signal. Objects are made and destroyed on the
// main thread; the handler may run on any thread.
#pragma once

#include <juce_core/juce_core.h>

namespace osv::render
{
// Installs the handler for SIGINT, SIGTERM and SIGHUP. Call once, before any TemporaryOutput is made.
void removeTemporaryOutputsOnSignals();

class TemporaryOutput
{
public:
    // A temporary file beside the target, not yet created; it is removed on a signal from now on.
    explicit TemporaryOutput (const juce::File& target);
    // Deletes the temporary file if it is still there.
    ~TemporaryOutput();

    const juce::File& getFile() const { return temporary.getFile(); }

    // Moves the complete temporary file over the target.
    bool replaceTarget() { return temporary.overwriteTargetFileWithTemporary(); }

private:
    juce::TemporaryFile temporary;
    int entry = -1;   // index into the signal handler's table; -1 when the path did not fit into it

    JUCE_DECLARE_NON_COPYABLE (TemporaryOutput)
};
} // namespace osv::render
