// The processor's editor factory. It stands above both the engine and the editor, so that the engine's
// sources need nothing of the editor; whatever makes a processor links osv_plugin.
#include "editor/OskaveraEditor.h"

juce::AudioProcessorEditor* OskaveraAudioProcessor::createEditor()
{
    return new OskaveraEditor (*this);
}
