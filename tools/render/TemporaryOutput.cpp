#include "TemporaryOutput.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace osv::render
{
namespace
{
// A render writes at most two outputs at a time (the audio and the state); the rest is room to spare.
static constexpr int kMaxPendingOutputs = 4;

// One registered path. The handler reads `path` only while `armed` is set; the main thread writes `path` only
// while it is clear, and publishes it with a release store that the handler's acquire load pairs with.
struct PendingOutput
{
    std::atomic<bool> armed { false };
    char path[PATH_MAX] {};
};

static_assert (std::atomic<bool>::is_always_lock_free, "the signal handler may only use lock-free atomics");

PendingOutput pendingOutputs[kMaxPendingOutputs];

extern "C" void removePendingOutputsAndRaise (int signalNumber)
{
    for (auto& pending : pendingOutputs)
        if (pending.armed.load (std::memory_order_acquire))
            ::unlink (pending.path);

    // The handler was installed with SA_RESETHAND, so the default action is back: raising the signal again ends
    // the process as the signal would have, once this handler returns and the signal is unblocked.
    ::raise (signalNumber);
}

int registerPendingOutput (const juce::File& file)
{
    const auto* utf8 = file.getFullPathName().toRawUTF8();
    const auto length = std::strlen (utf8);

    if (length >= (size_t) PATH_MAX)
        return -1;

    for (int i = 0; i < kMaxPendingOutputs; ++i)
    {
        auto& pending = pendingOutputs[i];

        if (pending.armed.load (std::memory_order_relaxed))
            continue;

        std::memcpy (pending.path, utf8, length + 1);
        pending.armed.store (true, std::memory_order_release);
        return i;
    }

    jassertfalse;   // more outputs at once than the table holds
    return -1;
}
} // namespace

void removeTemporaryOutputsOnSignals()
{
    struct sigaction action {};
    action.sa_handler = removePendingOutputsAndRaise;
    action.sa_flags = SA_RESETHAND;
    sigemptyset (&action.sa_mask);

    for (auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
        ::sigaction (signalNumber, &action, nullptr);
}

TemporaryOutput::TemporaryOutput (const juce::File& target)
    : temporary (target), entry (registerPendingOutput (temporary.getFile()))
{
}

TemporaryOutput::~TemporaryOutput()
{
    // Deleted before the handler forgets it, so that no moment is left in which a signal would leave it behind.
    temporary.deleteTemporaryFile();

    if (entry >= 0)
        pendingOutputs[entry].armed.store (false, std::memory_order_release);
}
} // namespace osv::render
