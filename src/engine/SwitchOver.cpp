/*
 * Moves one gain between silence and full level in steps per sample: begin sends it down, fadeIn
 * holds it for a count of samples and then sends it up, and finishIfFadedIn returns to idle once
 * it reaches 1.
 */
#include "engine/SwitchOver.h"

#include <algorithm>

namespace osv
{
void SwitchOver::prepare (double sampleRate) noexcept
{
    gain = 1.0f;
    state = kIdle;
    hold = 0;
    waited = 0;
    step = (float) (1.0 / (kFadeSeconds * sampleRate));
}

void SwitchOver::cancel() noexcept
{
    state = kIdle;
    gain = 1.0f;
    hold = 0;
    waited = 0;
}

void SwitchOver::begin() noexcept
{
    state = kFadingOut;
    waited = 0;
}

void SwitchOver::applyGain (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    for (int i = 0; i < numSamples; ++i)
    {
        // The state is also the ramp's sign: -1 lowers the gain, 1 raises it, 0 leaves it.
        if (hold > 0)
            --hold;
        else
            gain = std::clamp (gain + step * (float) state, 0.0f, 1.0f);
        for (int c = 0; c < numChannels; ++c)
            buffer.getWritePointer (c)[i] *= gain;
    }
}

bool SwitchOver::waitedTooLong (int numSamples, double sampleRate) noexcept
{
    waited += numSamples;
    return waited > (int) (kMaxWaitSeconds * sampleRate);
}

void SwitchOver::fadeIn (int holdSamples) noexcept
{
    hold = holdSamples;
    state = kFadingIn;
}

void SwitchOver::finishIfFadedIn() noexcept
{
    if (state == kFadingIn && gain >= 1.0f)
        state = kIdle;
}
} // namespace osv
