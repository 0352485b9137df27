#include "hosting/MessageThreadCall.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace osv
{
namespace
{
constexpr int kWaitSliceMs = 5;

// Whether the message thread was, at its last tick, a juce::Thread of the plug-in's own (JUCE's
// plug-in message thread) rather than a thread of the host's. Until a tick says so, it counts as the
// host's: the shorter wait.
std::atomic<bool> messageThreadIsOwn { false };
std::atomic<juce::Thread::ThreadID> notedMessageThread { nullptr };  // the thread of the last tick

// One posted call. Whichever side claims it first decides: the message thread runs it, or the
// caller, tired of waiting, drops it.
struct PostedCall
{
    static constexpr int kWaiting = 0, kRunning = 1, kDropped = 2;

    explicit PostedCall (const std::function<void()>& w) : work (w) {}

    bool claim (int as) noexcept
    {
        int expected = kWaiting;
        return state.compare_exchange_strong (expected, as);
    }

    const std::function<void()>& work;  // the caller's: it waits while the call can still run
    std::atomic<int> state { kWaiting };
    juce::WaitableEvent done;
};
} // namespace

void noteMessageThread() noexcept
{
    messageThreadIsOwn.store (juce::Thread::getCurrentThread() != nullptr, std::memory_order_relaxed);
    notedMessageThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
}

bool onNotedMessageThread() noexcept
{
    return notedMessageThread.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId();
}

bool callOnMessageThread (const std::function<void()>& work)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread()
        || messageManager->currentThreadHasLockedMessageManager())
    {
        work();
        return true;
    }

    auto call = std::make_shared<PostedCall> (work);
    const bool posted = juce::MessageManager::callAsync ([call]
    {
        if (! call->claim (PostedCall::kRunning))
            return;
        call->work();
        call->done.signal();
    });
    if (! posted)
        return false;

    const auto start = juce::Time::getMillisecondCounter();
    while (! call->done.wait (kWaitSliceMs))
    {
        const auto waited = juce::Time::getMillisecondCounter() - start;
        const auto limit = messageThreadIsOwn.load (std::memory_order_relaxed) ? kMaxMessageThreadWaitMs
                                                                              : kMessageThreadStallMs;
        if (waited >= (juce::uint32) limit && call->claim (PostedCall::kDropped))
            return false;
    }
    return true;
}
} // namespace osv
