#pragma once
// Hosted plug-ins expect every call outside audio from the one thread that created them, and
// OSKAVERA creates them on its JUCE message thread. A host is free to call OSKAVERA's state, setup
// and activation from a thread of its own, so those entry points bring their work over with this call.
//
// On Linux the message thread is a background thread of the plug-in's own until the host lends it
// its run loop (when an editor opens); from then on it is the host's GUI thread, which the host may
// keep parked while another of its threads calls in: JUCE's VST3 hosting, for one, holds its
// message-manager lock, and so parks its GUI thread, around prepareToPlay and the state calls. Work
// that cannot reach the message thread must then be done without it, never by calling hosted
// plug-ins from the caller (they would wait for the parked thread in turn).

#include <functional>

namespace osv
{
// Runs `work` on the message thread and returns true once it has run: at once on the message thread
// itself, on a thread that holds the message manager's lock, or when no message manager exists;
// otherwise posted and waited for. Returns false, and `work` never runs, when the message thread has
// not taken it within kMessageThreadStallMs while it is a host's thread, or within
// kMaxMessageThreadWaitMs while it is one of the plug-in's own. Once the message thread has begun
// `work`, the call waits for it to end. Never call it on the audio thread.
bool callOnMessageThread (const std::function<void()>& work);

// Message thread, from a timer that ticks every few milliseconds: notes which thread the message
// thread is, and whether it is one of the plug-in's own threads or a host's.
void noteMessageThread() noexcept;
// Any thread, the audio thread included (no lock, unlike JUCE's own test): whether this is the thread
// of the last tick, the message thread.
bool onNotedMessageThread() noexcept;

// A host's GUI thread is often busy for a few hundred milliseconds (opening a heavy window, a modal
// loop starting) without being parked: a call that gave up on it then would leave the bands silent
// until it is free, so it is given a second.
inline constexpr int kMessageThreadStallMs = 1000;
inline constexpr int kMaxMessageThreadWaitMs = 10000;
} // namespace osv
