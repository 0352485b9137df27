#pragma once
// Keeps the second instance of a plug-in that runs one per channel in step with the first, which is
// the one the user and the session see: every parameter change of the first is copied to the second
// at once, from whatever thread it comes (hosted parameters take values from any thread without
// locks), and a program or state change of the first is copied as a whole state on the next `sync`.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace osv
{
class TwinLink final : private juce::AudioProcessorListener
{
public:
    // Message thread. Gives the second the first's state and listens to the first.
    TwinLink (std::shared_ptr<juce::AudioPluginInstance> first, std::shared_ptr<juce::AudioPluginInstance> second);
    ~TwinLink() override;  // message thread: stops listening

    // Message thread: copies the first's state to the second when the first reported a program or
    // state change since the last call.
    void sync();

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;

    const std::shared_ptr<juce::AudioPluginInstance> first, second;
    std::atomic<bool> stateStale { false };

    JUCE_DECLARE_NON_COPYABLE (TwinLink)
};
} // namespace osv
