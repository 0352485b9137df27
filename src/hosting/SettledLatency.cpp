#include "hosting/SettledLatency.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

namespace osv
{
void settleLatency (juce::AudioPluginInstance& instance)
{
    if (instance.getPluginDescription().pluginFormatName != "VST3")
        return;

    // JUCE's VST3 instance hands out its IComponent here; the audio processor is the same object
    // under another interface. The id is spelled out so that nothing of the SDK's id tables is linked.
    auto* component = static_cast<Steinberg::FUnknown*> (instance.getPlatformSpecificData());
    if (component == nullptr)
        return;

    static const Steinberg::TUID audioProcessorId = INLINE_UID (0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    void* found = nullptr;
    if (component->queryInterface (audioProcessorId, &found) != Steinberg::kResultOk || found == nullptr)
        return;

    auto* processor = static_cast<Steinberg::Vst::IAudioProcessor*> (found);
    const auto latency = (int) juce::jmin (processor->getLatencySamples(), (Steinberg::uint32) std::numeric_limits<int>::max());
    processor->release();

    if (latency != instance.getLatencySamples())
        instance.setLatencySamples (latency);
}
} // namespace osv
