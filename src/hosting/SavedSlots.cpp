#include "hosting/SavedSlots.h"

namespace osv
{
const std::vector<SlotEntry>& SavedSlots::refresh (const SlotInfo (&slots)[kBands][kSlots], bool readAll)
{
    // Taken before reading: a change reported while a state is read is read again next time.
    const auto reported = changed.exchange (0, std::memory_order_acq_rel);

    entries.clear();
    for (int b = 0; b < kBands; ++b)
        for (int s = 0; s < kSlots; ++s)
        {
            const int i = b * kSlots + s;
            const auto& slot = slots[b][s];
            const juce::AudioProcessor* instance = slot.instance.get();
            watched[i].store (instance, std::memory_order_release);
            if (slot.isEmpty())
            {
                readFor[i] = nullptr;
                continue;
            }

            SlotEntry entry;
            entry.band = b;
            entry.slot = s;
            entry.on = slot.on;
            entry.description = slot.description;
            // Why the slot holds no running plug-in, for whoever reads the session (the renderer's
            // summary); a restore ignores it and tries the plug-in again.
            if (slot.isPlaceholder())
                entry.unavailable = slot.unavailable;

            if (instance == nullptr)
            {
                entry.stateText = slot.state.toBase64Encoding();
                readFor[i] = nullptr;
            }
            else
            {
                if (readAll || readFor[i] != instance || (reported & (std::uint64_t { 1 } << i)) != 0)
                {
                    juce::MemoryBlock state;
                    slot.instance->getStateInformation (state);
                    texts[i] = state.toBase64Encoding();
                    readFor[i] = instance;
                }
                entry.stateText = texts[i];
            }
            entries.push_back (std::move (entry));
        }

    for (int i = 0; i < kCount; ++i)
        if (readFor[i] == nullptr)
            texts[i] = {};

    const juce::ScopedLock lock (publishing);
    published = entries;
    return entries;
}

void SavedSlots::noteChange (const juce::AudioProcessor* processor) noexcept
{
    if (processor == nullptr)
        return;
    for (int i = 0; i < kCount; ++i)
        if (watched[i].load (std::memory_order_acquire) == processor)
            changed.fetch_or (std::uint64_t { 1 } << i, std::memory_order_acq_rel);
}

std::vector<SlotEntry> SavedSlots::copy() const
{
    const juce::ScopedLock lock (publishing);
    return published;
}
} // namespace osv
