// Builds the session a render runs with, through OSKAVERA's own saved state and never by reaching inside it:
// the --state document, then the --slot plug-ins, then the --set values of slot plug-ins, set in one go.
// Also describes what the slots hold, for the summary. Owns nothing but its report; main (message) thread.
#pragma once

#include "RenderOptions.h"
#include "StateFile.h"
#include "session/SessionSlots.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <utility>

namespace osv::render
{
struct SessionReport
{
    // Per band and slot: why the plug-in there will not run (missing, not loadable, or refused by OSKAVERA).
    // OSKAVERA keeps such a slot as a placeholder that it saves back unchanged.
    std::map<std::pair<int, int>, juce::String> notLoaded;
    juce::StringArray slotValues;   // "B:S:ID = value text", by band and slot, then in command-line order
};

// True when the options need OSKAVERA's state: --state, --slot, --set B:S:ID or --save-state.
bool usesSession (const RenderOptions& options);

// Applies --state, --slot and slot --set values to the hosted instance, which must be OSKAVERA, prepared for the
// channels it will render. A plug-in that cannot be found, or that OSKAVERA keeps as a placeholder (it says so,
// and why, in its own session), is reported in `report` and still put into its slot. False with a message when
// the state file cannot be read, the instance is not OSKAVERA, or a slot value cannot be applied.
bool applySession (juce::AudioPluginInstance& instance, const RenderOptions& options, double sampleRate,
                   int blockSize, SessionReport& report, juce::String& error);

// The instance's current "OSKAVERA" document, or nullptr with a message when it is not OSKAVERA.
std::unique_ptr<juce::XmlElement> currentDocument (juce::AudioPluginInstance& instance, juce::String& error);

// One line per filled slot: "band B slot S  NAME (MAKER) PATH", switched-off and placeholder slots marked.
juce::StringArray describeSlots (const juce::XmlElement& document, const SessionReport& report);
} // namespace osv::render
