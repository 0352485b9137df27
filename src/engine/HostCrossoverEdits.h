#pragma once
// Which crossovers the host has set since it last changed the band count: the band-count step
// derives crossovers for the new count but leaves those to the host, whose value is newer. Every
// change of a crossover parameter and of the band count is stamped from one counter as it arrives.
//
// Owns the four crossover listeners it attaches to the parameter tree. The listeners and
// bandCountChanged run on any thread, the audio thread included (JUCE's VST3 wrapper delivers
// automation from inside process()): atomic stores only. take runs on the message thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace osv
{
class HostCrossoverEdits
{
public:
    static constexpr int kCrossovers = 4;

    // Listens to "cut1" ... "cut4" until destroyed; the tree must outlive this object.
    explicit HostCrossoverEdits (juce::AudioProcessorValueTreeState& tree);
    ~HostCrossoverEdits();

    // Any thread: the band count changed. Only the first change after a take is kept, so a crossover
    // set between two quick band changes still counts as set since.
    void bandCountChanged() noexcept;

    // Message thread: the crossovers (bit i for crossover i) set after the band-count change pending
    // now, or after the previous take when none is pending; the pending change is used up.
    unsigned take() noexcept;

private:
    struct Listener : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override;
        HostCrossoverEdits* owner = nullptr;
        int index = 0;
    };

    std::uint64_t tick() noexcept { return clock.fetch_add (1, std::memory_order_relaxed) + 1; }

    juce::AudioProcessorValueTreeState& tree;  // not owned
    Listener listeners[kCrossovers];
    // Stamps from `clock`; 64 bits never wrap. Relaxed order is enough: the stamps are compared
    // with each other only, and the values themselves travel through the parameters' own atomics.
    std::atomic<std::uint64_t> clock { 0 };
    std::atomic<std::uint64_t> crossoverSet[kCrossovers] {};
    std::atomic<std::uint64_t> pendingBandChange { 0 };  // 0: none since the last take
    std::uint64_t lastTake = 0;                          // message thread

    JUCE_DECLARE_NON_COPYABLE (HostCrossoverEdits)
};
} // namespace osv
