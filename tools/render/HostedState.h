// OSKAVERA's state as JUCE's VST3 hosting hands it to the renderer: a binary-XML "VST3PluginState" whose
// "IComponent" text holds OSKAVERA's own binary-XML "OSKAVERA" document followed by the wrapper's private trailer.
// Owns the parsed wrapper, the document and the trailer, so the document can be edited and put back with the rest
// unchanged. Message thread, like the get/setStateInformation calls it sits between.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace osv::render
{
class HostedState
{
public:
    // nullptr with a message when the bytes do not hold an "OSKAVERA" document in that form.
    static std::unique_ptr<HostedState> read (const juce::MemoryBlock& hosted, juce::String& error);

    juce::XmlElement& document() { return *oskavera; }
    const juce::XmlElement& document() const { return *oskavera; }
    void replaceDocument (std::unique_ptr<juce::XmlElement> newDocument);

    // The bytes for setStateInformation: the wrapper as read (an "IEditController" child included), with the
    // component state rebuilt from the current document and the trailer as read.
    juce::MemoryBlock write() const;

private:
    HostedState() = default;

    std::unique_ptr<juce::XmlElement> wrapper;    // "VST3PluginState"
    std::unique_ptr<juce::XmlElement> oskavera;   // "OSKAVERA"
    juce::MemoryBlock trailer;                    // what follows the document in the component state
};
} // namespace osv::render
