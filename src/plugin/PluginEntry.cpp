#include "engine/PluginProcessor.h"

// The VST3 wrapper's entry point.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OskaveraAudioProcessor();
}
