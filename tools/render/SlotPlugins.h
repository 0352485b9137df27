// What the renderer learns about the plug-ins it puts into OSKAVERA's slots: their descriptions, found by scanning
// their bundles (VST3) or the LV2 search path as a DAW's plug-in scan does, and their states with --set values
// applied, from an instance of its own. OSKAVERA creates its instances itself from the descriptions. Main (message) thread.
#pragma once

#include "RenderOptions.h"
#include "session/SessionSlots.h"
#include "library/Lv2Format.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace osv::render
{
// The plug-in formats OSKAVERA hosts in its slots, as the renderer reaches them: VST3, and LV2 through the
// library's LV2 format, with the LV2 search path loaded (done on first use, since reading every plug-in's data
// takes a while). Owns both; main thread.
class SlotFormats
{
public:
    // VST3 or LV2 by format name; nullptr for any other format.
    juce::AudioPluginFormat* find (const juce::String& formatName);
    // JUCE's LV2 host with the folders of lv2SearchPath() loaded.
    juce::AudioPluginFormat& lv2() { return lv2Format.host(); }

    // Where LV2 plug-ins are looked for: the folders in LV2_PATH (separated by colons) when it is set, else
    // ~/.lv2, /usr/lib/lv2, /usr/local/lib/lv2 and Debian's multiarch folder.
    static juce::FileSearchPath lv2SearchPath() { return osv::Lv2Format::standardFolders(); }

private:
    juce::VST3PluginFormat vst3;
    osv::Lv2Format lv2Format;
};

// Finds the LV2 plug-in with this URI in the LV2 search path; does not instantiate it. When there is none, fills in
// a placeholder description (format "LV2", the URI, named by the URI's last part) and returns false with a message
// that names the URI and the folders searched.
bool describeLv2SlotPlugin (SlotFormats& formats, const juce::String& uri, juce::PluginDescription& description,
                            juce::String& error);

// Scans the bundle for the class named className (exact, then ignoring case), or its first class when className
// is empty; does not instantiate it. When there is none, fills in a placeholder description (name = className or
// the file's stem, the path, format "VST3") and returns false with a message that names the plug-in.
bool describeSlotPlugin (SlotFormats& formats, const juce::File& bundle, const juce::String& className,
                         juce::PluginDescription& description, juce::String& error);

// Whether the description's bundle still holds its class (same unique id, or same name when the id is unknown);
// for LV2, whether a plug-in with its URI is in the LV2 search path.
bool isSlotPluginInstalled (SlotFormats& formats, const juce::PluginDescription& description, juce::String& error);

// Creates the slot's plug-in, gives it the slot's state, sets the values (identifiers looked up as --set does
// for any plug-in; an LV2 plug-in's also by port symbol), runs one silent block so that the processor side takes them, and stores the new state in the
// entry. `shown` gets "B:S:ID = value text" per assignment. False with a message: the plug-in cannot be created,
// an identifier is unknown or a value is refused.
bool applySlotValues (SlotFormats& formats, SlotEntry& entry, const std::vector<ParameterAssignment>& assignments,
                      double sampleRate, int blockSize, juce::StringArray& shown, juce::String& error);
} // namespace osv::render
