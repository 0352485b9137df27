#include "hosting/MessageThreadCall.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace osv
{
namespace
{
constexpr int kWaitSliceMs = 20;

// One posted call. Whichever side claims it first runs it: the message thread when it gets there,
// or the caller once it has waited too long; the other side then does nothing.
struct PostedCall
{
    std::function<void()> work;
    std::atomic<bool> claimed { false };
    juce::WaitableEvent done;
};
} // namespace

void runOnMessageThread (const std::function<void()>& work)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread()
        || messageManager->currentThreadHasLockedMessageManager())
    {
        work();
        return;
    }

    auto call = std::make_shared<PostedCall>();
    call->work = work;
    const bool posted = juce::MessageManager::callAsync ([call]
    {
        if (call->claimed.exchange (true))
            return;
        call->work();
        call->done.signal();
    });

    if (! posted)
    {
        work();
        return;
    }

    const auto start = juce::Time::getMillisecondCounter();
    while (! call->done.wait (kWaitSliceMs))
    {
        if (juce::Time::getMillisecondCounter() - start >= (juce::uint32) kMaxMessageThreadWaitMs
            && ! call->claimed.exchange (true))
        {
            work();
            return;
        }
    }
}
} // namespace osv
