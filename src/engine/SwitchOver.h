#pragma once
// The fade around a change of crossover mode or band count: the output fades out, stays silent
// until the new configuration is ready (or has been waited for long enough), stays silent for the
// new latency, and fades back in. Owns only its gain and counters. Audio thread; prepare also runs
// while no block runs (prepareToPlay).
//
//     switchOver.prepare (sampleRate);                  // prepareToPlay
//     if (switchOver.isIdle() && changed) switchOver.begin();
//     switchOver.applyGain (buffer);                    // each block while not idle
//     if (switchOver.isSilent() && (ready || switchOver.waitedTooLong (n, rate)))
//         switchOver.fadeIn (newLatency);               // after switching the configuration
//     else switchOver.finishIfFadedIn();

#include <juce_audio_basics/juce_audio_basics.h>

namespace osv
{
class SwitchOver
{
public:
    static constexpr double kFadeSeconds = 0.02;
    static constexpr double kMaxWaitSeconds = 0.5;  // silence waited for a configuration that is not ready

    // States, as getState() reports them.
    static constexpr int kIdle = 0;
    static constexpr int kFadingOut = -1;
    static constexpr int kFadingIn = 1;

    // Idle at full gain, with the fade length for this rate.
    void prepare (double sampleRate) noexcept;
    // Idle at full gain at once: the configuration was replaced outright (a restore).
    void cancel() noexcept;
    // Starts fading out.
    void begin() noexcept;

    // Multiplies the block by the fade, sample by sample, moving the gain as it goes.
    void applyGain (juce::AudioBuffer<float>& buffer) noexcept;
    // Faded out: the configuration can be switched.
    bool isSilent() const noexcept { return state == kFadingOut && gain <= 0.0f; }
    // While silent and the new configuration is not ready: counts the block; true once the
    // silence has lasted longer than kMaxWaitSeconds.
    bool waitedTooLong (int numSamples, double sampleRate) noexcept;
    // The configuration was switched: fades in after holdSamples more samples of silence.
    void fadeIn (int holdSamples) noexcept;
    // Back to idle once the fade in has reached full gain.
    void finishIfFadedIn() noexcept;

    bool isIdle() const noexcept { return state == kIdle; }
    int getState() const noexcept { return state; }
    float getGain() const noexcept { return gain; }

private:
    float gain = 1.0f;
    float step = 0.001f;  // gain change per sample
    int state = kIdle;
    int waited = 0;  // samples of silence waited for the new configuration
    int hold = 0;    // samples of silence still to come before the fade in
};
} // namespace osv
