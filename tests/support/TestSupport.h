// What the hosting tests share: JUCE started once on the test thread (which becomes the message
// thread), the paths of the fixture plug-ins, and loading a VST3 through JUCE's VST3PluginFormat.
// Every function here must be called on that one test thread.
#pragma once

#include <array>

#include "Signals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace osvtest
{

// Starts JUCE's GUI and message system for the rest of the process and makes the calling thread
// the message thread. Calling it again does nothing.
void initialiseJuce();

// OSV_FIXTURE_DIR/<name>.vst3: the bundle of a fixture plug-in (or the plain file OsvPlainFile.vst3).
juce::File fixture (const juce::String& name);

// Loads the index-th plug-in class of a VST3 bundle through JUCE's VST3PluginFormat as a DAW does:
// synchronously on the message thread, created for sampleRate and blockSize but not prepared.
// Afterwards pumps the message loop briefly so that asynchronous latency reports (restartComponent)
// have arrived. On failure returns nullptr and, if error is given, a reason.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate = 48000.0,
                                                       int blockSize = 512, juce::String* error = nullptr,
                                                       int index = 0);

// Runs the message loop for that many milliseconds (MessageManager::runDispatchLoopUntil).
void pumpMessages (int milliseconds);

// Asks the plug-in for a mono (1) or stereo (2) main input and output, every other bus disabled.
// The plug-in must not be prepared. True when it accepts.
bool setMainLayout (juce::AudioProcessor& processor, int channels);

// A bare X server has no window manager: requests such as setting a window's type atom may fail,
// and libX11's default error handler would end the process. Installs one that ignores X errors,
// through the libX11 that JUCE itself loads. False when libX11 cannot be found.
bool installXErrorHandler();

// One mouse event into the window that holds `target` (which must be on the desktop), at `localPos`
// in target's coordinates, as the X event loop would deliver it.
void sendMouse (juce::Component& target, juce::Point<int> localPos, juce::ModifierKeys mods);

// The whole screen as the X server shows it (xwd, then ImageMagick's convert), kept as
// folder/<name>.png; an invalid image when grabbing failed (the failure is also reported).
juce::Image grabScreen (const juce::File& folder, const juce::String& name);

// JUCE's VST3 host keeps a plug-in's own state inside its "VST3PluginState" document: the plug-in's
// XML out of a hosted instance's state, or nullptr; and a plug-in's XML wrapped the way the host
// hands it back.
std::unique_ptr<juce::XmlElement> unwrapHostedState (const juce::MemoryBlock& hosted);
juce::MemoryBlock wrapForHostedState (const juce::XmlElement& xml);

// What OSKAVERA's three default zero-latency bands make of `input` at `rate`: their sum, each band
// scaled by its gain, delayed by `latency` samples.
juce::AudioBuffer<float> defaultBandsSum (const juce::AudioBuffer<float>& input, double rate, int latency = 0,
                                          std::array<float, 3> gains = { 1.0f, 1.0f, 1.0f });

// A hosted instance's own state as XML, and a restore of one, through the host's state calls.
std::unique_ptr<juce::XmlElement> saveState (juce::AudioPluginInstance& plugin);
void restoreState (juce::AudioPluginInstance& plugin, const juce::XmlElement& xml);

// A fixture class as OSKAVERA's library would find it, read from a copy of its bundle so that this
// process never loads the fixture's module itself: OSKAVERA must be the first to call into it.
juce::PluginDescription describeUnloaded (const juce::String& name);

// OSKAVERA's parameter `id` in a hosted instance of the bundle: JUCE's VST3 wrapper numbers each
// parameter by the hash of its identifier, top bit cleared. Null (and a test failure) if there is none.
juce::AudioProcessorParameter* oskaveraParameter (juce::AudioPluginInstance& plugin, const juce::String& id);

// Two colours of a screen grab that differ by at most 2 in each of red, green and blue.
bool nearColour (juce::Colour a, juce::Colour b);

// Runs the whole buffer through a prepared processor, blockSize samples at a time (the last block
// may be shorter), with an empty MIDI buffer.
void processInBlocks (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize);

} // namespace osvtest
