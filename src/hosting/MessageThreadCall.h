#pragma once
// Hosted plug-ins expect every call outside audio from the one thread that created them, and
// OSKAVERA creates them on its JUCE message thread. A host is free to call OSKAVERA's state, setup
// and activation from a thread of its own (on Linux the plug-in's message thread is a background
// thread of its own until the host lends it its run loop), so those entry points bring their work
// over with this call.

#include <functional>

namespace osv
{
// Runs `work` on the message thread and returns once it has run. On the message thread itself, on a
// thread that holds the message manager's lock, or when no message manager exists, it runs at once.
// Should the message thread not take the call within kMaxWaitMs (it is then blocked on the caller,
// a deadlock), the caller runs it itself rather than hang the host. Never call it on the audio thread.
void runOnMessageThread (const std::function<void()>& work);

inline constexpr int kMaxMessageThreadWaitMs = 10000;
} // namespace osv
