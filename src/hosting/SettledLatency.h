#pragma once
// A VST3 plug-in often learns its latency only when it is activated and reports it through an
// asynchronous restart, which JUCE's host delivers on a later turn of the message loop: until then
// the instance's latency is the one read before activation. Whoever prepares an instance and must
// line it up at once asks the plug-in itself. Message thread, while the instance does not process.

#include <juce_audio_processors/juce_audio_processors.h>

namespace osv
{
// Brings the instance's reported latency up to date with what the plug-in says now (VST3: its audio
// processor's own answer; other formats already report synchronously). The instance's listeners
// hear of a change as they would from the plug-in's own report.
void settleLatency (juce::AudioPluginInstance& instance);
} // namespace osv
