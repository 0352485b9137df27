#include "engine/HostCrossoverEdits.h"

namespace osv
{
HostCrossoverEdits::HostCrossoverEdits (juce::AudioProcessorValueTreeState& treeToWatch) : tree (treeToWatch)
{
    for (int i = 0; i < kCrossovers; ++i)
    {
        listeners[i].owner = this;
        listeners[i].index = i;
        tree.addParameterListener ("cut" + juce::String (i + 1), &listeners[i]);
    }
}

HostCrossoverEdits::~HostCrossoverEdits()
{
    for (int i = 0; i < kCrossovers; ++i)
        tree.removeParameterListener ("cut" + juce::String (i + 1), &listeners[i]);
}

void HostCrossoverEdits::Listener::parameterChanged (const juce::String&, float)
{
    owner->crossoverSet[index].store (owner->tick(), std::memory_order_relaxed);
}

void HostCrossoverEdits::bandCountChanged() noexcept
{
    std::uint64_t none = 0;
    pendingBandChange.compare_exchange_strong (none, tick(), std::memory_order_relaxed);
}

unsigned HostCrossoverEdits::take() noexcept
{
    const std::uint64_t pending = pendingBandChange.exchange (0, std::memory_order_relaxed);
    const std::uint64_t since = pending != 0 ? pending : lastTake;
    lastTake = clock.load (std::memory_order_relaxed);
    unsigned set = 0;
    for (int i = 0; i < kCrossovers; ++i)
        if (crossoverSet[i].load (std::memory_order_relaxed) > since)
            set |= 1u << i;
    return set;
}
} // namespace osv
