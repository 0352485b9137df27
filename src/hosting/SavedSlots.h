#pragma once
// The band slots as a save writes them, kept current by the message thread for a save that cannot
// reach it (a host may park its GUI thread, OSKAVERA's message thread, while another of its threads
// asks for the state; the hosted plug-ins cannot be asked then). Each plug-in's state is read when it
// enters its slot and again after it reports a change, so a refresh reads only what moved. Owns the
// published entries and the state texts last read. The message thread refreshes; any thread copies
// and reports changes.

#include "hosting/SlotInfo.h"
#include "session/SessionSlots.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace osv
{
class SavedSlots
{
public:
    static constexpr int kBands = kSessionBands, kSlots = kSessionSlots;

    // Message thread: rebuilds the entries from `slots` (every filled slot, band by band) and
    // publishes them. A plug-in's state is read anew when it is new in its slot, reported a change,
    // or `readAll` says so; otherwise the text read last time is kept.
    const std::vector<SlotEntry>& refresh (const SlotInfo (&slots)[kBands][kSlots], bool readAll);

    // Message thread: whether some plug-in reported a change since its state was last read.
    bool hasChanges() const noexcept { return changed.load (std::memory_order_acquire) != 0; }

    // Any thread, the audio thread included (atomics only): `processor` reported a change.
    void noteChange (const juce::AudioProcessor* processor) noexcept;

    // Any thread but the audio thread: the entries as last published.
    std::vector<SlotEntry> copy() const;

private:
    static constexpr int kCount = kBands * kSlots;
    static_assert (kCount <= 64, "one bit per slot");

    // Per slot, the instance the bits below stand for; written by refresh, read by noteChange.
    std::atomic<const juce::AudioProcessor*> watched[kCount] {};
    std::atomic<std::uint64_t> changed { 0 };

    // Message thread: per slot, the instance whose state `texts` holds.
    const juce::AudioProcessor* readFor[kCount] {};
    juce::String texts[kCount];
    std::vector<SlotEntry> entries;

    juce::CriticalSection publishing;
    std::vector<SlotEntry> published;  // guarded by `publishing`
};
} // namespace osv
