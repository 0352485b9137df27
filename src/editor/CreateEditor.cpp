// The processor's editor factory, kept with the editor so that the engine's sources need none of it.
#include "editor/OskaveraEditor.h"

juce::AudioProcessorEditor* OskaveraAudioProcessor::createEditor()
{
    return new OskaveraEditor (*this);
}
