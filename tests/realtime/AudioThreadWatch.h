#pragma once
// Counts what the audio thread does that real-time code must never do: allocate, free, lock.
// The counting build replaces the global allocator and pthread's mutex calls for the whole
// process (hosted plug-ins included) and counts only calls made while a thread is marked as the
// audio thread. The ThreadSanitizer build leaves the allocator alone and counts nothing.

#include <atomic>

namespace rtwatch
{
struct Counts
{
    long allocations = 0, frees = 0, locks = 0;
    long hostedLocks = 0;        // taken inside JUCE's VST3 hosting of a plug-in's processBlock
    long notificationLocks = 0;  // taken by JUCE's parameters while telling their listeners
    long hostedLv2Locks = 0;     // taken inside JUCE's LV2 hosting (or the LV2 plug-in it runs)
    long hostedLv2Allocations = 0, hostedLv2Frees = 0;  // made there
};

bool countingEnabled() noexcept;          // false in the sanitizer build
void markAudioThread (bool isAudio) noexcept;
Counts counts() noexcept;
void resetCounts() noexcept;
void warmUp() noexcept;  // loads what backtrace needs before any audio thread runs
} // namespace rtwatch
