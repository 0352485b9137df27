#include "hosting/TwinLink.h"

namespace osv
{
TwinLink::TwinLink (std::shared_ptr<juce::AudioPluginInstance> firstIn, std::shared_ptr<juce::AudioPluginInstance> secondIn)
    : first (std::move (firstIn)), second (std::move (secondIn))
{
    stateStale.store (true);
    sync();
    first->addListener (this);
}

TwinLink::~TwinLink()
{
    first->removeListener (this);
}

void TwinLink::sync()
{
    if (! stateStale.exchange (false))
        return;

    juce::MemoryBlock state;
    first->getStateInformation (state);
    if (state.getSize() > 0)
        second->setStateInformation (state.getData(), (int) state.getSize());
}

void TwinLink::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    // Any thread, the audio thread included: a hosted parameter's setValue only stores the value
    // for the plug-in to take in its next block.
    const auto& parameters = second->getParameters();
    if (juce::isPositiveAndBelow (index, parameters.size()))
        if (auto* parameter = parameters.getUnchecked (index); parameter->getValue() != value)
            parameter->setValue (value);
}

void TwinLink::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    if (details.programChanged || details.nonParameterStateChanged)
        stateStale.store (true);
}
} // namespace osv
