/*
 * Edits the hosted plug-in's saved state as an XML document and hands it back in one call, so that
 * a render starts with the requested state, slot plug-ins and slot values. The order matters: a
 * loaded document comes first, then the slots are put into it, and slot values are applied to what
 * the slots hold after that. Failures that stop the run return false before the instance is given
 * anything, while plug-ins that will not run are only noted in the report. At the end the
 * instance's state is read again to learn which plug-ins it kept as placeholders.
 */
#include "Session.h"

#include "HostedState.h"
#include "SlotPlugins.h"

#include <algorithm>
#include <set>

namespace osv::render
{
namespace
{
// The state is parsed into an object that the caller owns. A null result is the test for the wrong
// plug-in, and the parser's own reason goes into the brackets of the message.
std::unique_ptr<HostedState> readHosted (juce::AudioPluginInstance& instance, juce::String& error)
{
    juce::MemoryBlock bytes;
    instance.getStateInformation (bytes);
    juce::String why;
    auto hosted = HostedState::read (bytes, why);

    if (hosted == nullptr)
        error = "--state, --save-state, --slot and --set BAND:SLOT:ID work with OSKAVERA only, and "
                + instance.getName() + " is not OSKAVERA (" + why + ")";

    return hosted;
}

// OSKAVERA's reason for a placeholder, as a sentence for the user.
juce::String whyUnavailable (const SlotEntry& entry)
{
    const auto& name = entry.description.name;
    const auto& code = entry.unavailable;
    if (code == SlotEntry::kNoAudioInput || code == SlotEntry::kNoAudioOutput)
        return "OSKAVERA cannot run " + name + ": it has no audio " + (code == SlotEntry::kNoAudioInput ? "input" : "output");
    if (code == SlotEntry::kRefusesMono || code == SlotEntry::kRefusesStereo)
        return "OSKAVERA cannot run " + name + ": it refuses " + (code == SlotEntry::kRefusesMono ? "mono" : "stereo") + " audio";
    if (code == SlotEntry::kUnconnectedPorts)
        return "OSKAVERA cannot run " + name + ": it has ports that OSKAVERA cannot connect (CV ports, or audio "
               "ports beyond the channels it is given)";
    // A code that none of the cases above knows ends here as a general load failure, so the user
    // still gets a sentence.
    return "OSKAVERA could not load " + name + " from " + entry.description.fileOrIdentifier;
}
} // namespace

// A --set that does not address a slot does not count, because isForSlot is false for it.
bool usesSession (const RenderOptions& options)
{
    return options.stateFile != juce::File() || options.saveStateFile != juce::File() || ! options.slots.empty()
        || std::any_of (options.assignments.begin(), options.assignments.end(),
                        [] (const ParameterAssignment& a) { return a.isForSlot(); });
}

bool applySession (juce::AudioPluginInstance& instance, const RenderOptions& options, double sampleRate,
                   int blockSize, SessionReport& report, juce::String& error)
{
    auto hosted = readHosted (instance, error);
    if (hosted == nullptr)
        return false;

    if (options.stateFile != juce::File())
    {
        auto document = readStateFile (options.stateFile, error);
        if (document == nullptr)
            return false;

        hosted->replaceDocument (std::move (document));
    }

    // Taken after the replacement above, so that the edits below land in the document that write()
    // turns into bytes.
    auto& document = hosted->document();
    SlotFormats formats;

    // Plug-ins that came with the state and are not replaced: are they still there?
    std::set<std::pair<int, int>> requested;
    for (auto& request : options.slots)
        requested.insert ({ request.band, request.slot });

    // Slots about to be refilled are skipped, because a missing plug-in there no longer matters
    // once another takes its place.
    for (auto& entry : readSlots (document))
    {
        juce::String why;
        if (requested.count ({ entry.band, entry.slot }) == 0 && ! isSlotPluginInstalled (formats, entry.description, why))
            report.notLoaded[{ entry.band, entry.slot }] = why;
    }

    for (auto& request : options.slots)
    {
        SlotEntry entry;
        entry.band = request.band;
        entry.slot = request.slot;
        entry.stateText = juce::MemoryBlock().toBase64Encoding();   // OSKAVERA's own "no state"

        juce::String why;
        const auto described = request.isLv2()
                                 ? describeLv2SlotPlugin (formats, request.lv2Uri, entry.description, why)
                                 : describeSlotPlugin (formats, request.bundle, request.className, entry.description, why);
        // Two requests may name the same slot, and the later one wins. If the first failed and the
        // second is found, the first one's reason has to go.
        if (described)
            report.notLoaded.erase ({ request.band, request.slot });
        else
            report.notLoaded[{ request.band, request.slot }] = why;

        // The describe functions fill in a name and an identifier on failure too, so there is
        // something to store for a plug-in that was not found.
        putSlot (document, entry);
    }

    // Read again after the puts, so that a --set can address a slot that a --slot of the same run
    // has just filled.
    const auto filled = readSlots (document);
    bool slotValuesSet = false;

    // All slot assignments are checked before applySlotValues creates the first instance, so a
    // wrong slot number stops the run early.
    for (auto& a : options.assignments)
        if (a.isForSlot() && std::none_of (filled.begin(), filled.end(), [&] (const SlotEntry& e)
                                           { return e.band == a.band && e.slot == a.slot; }))
        {
            error = "--set " + a.shownAs() + ": band " + juce::String (a.band) + " slot " + juce::String (a.slot)
                    + " is empty (--slot fills it)";
            return false;
        }

    // The entry is a copy because applySlotValues replaces its state text. Its assignments are
    // collected in command-line order.
    for (auto entry : filled)
    {
        std::vector<ParameterAssignment> values;
        for (auto& a : options.assignments)
            if (a.isForSlot() && a.band == entry.band && a.slot == entry.slot)
                values.push_back (a);

        if (values.empty())
            continue;

        if (! applySlotValues (formats, entry, values, sampleRate, blockSize, report.slotValues, error))
            return false;

        putSlot (document, entry);
        slotValuesSet = true;
    }

    // With --save-state alone the document has not changed, so the instance is not made to restore
    // itself.
    if (options.stateFile != juce::File() || ! options.slots.empty() || slotValuesSet)
    {
        const auto bytes = hosted->write();
        instance.setStateInformation (bytes.getData(), (int) bytes.getSize());
    }

    // What OSKAVERA runs is its own decision: it says in its session which plug-ins it keeps as placeholders,
    // and why. Nothing is loaded here to guess it.
    juce::String unreadable;
    // A reason noted earlier is kept, as it comes from the lookup itself. If the state cannot be
    // read back, the report simply stays as it is.
    if (auto loaded = currentDocument (instance, unreadable))
        for (auto& entry : readSlots (*loaded))
            if (entry.unavailable.isNotEmpty() && report.notLoaded.count ({ entry.band, entry.slot }) == 0)
                report.notLoaded[{ entry.band, entry.slot }] = whyUnavailable (entry);

    return true;
}

// Returns a copy, because the object that holds the document is destroyed when this function
// returns.
std::unique_ptr<juce::XmlElement> currentDocument (juce::AudioPluginInstance& instance, juce::String& error)
{
    auto hosted = readHosted (instance, error);
    return hosted != nullptr ? std::make_unique<juce::XmlElement> (hosted->document()) : nullptr;
}

juce::StringArray describeSlots (const juce::XmlElement& document, const SessionReport& report)
{
    juce::StringArray lines;

    for (auto& entry : readSlots (document))
    {
        const auto& d = entry.description;
        auto line = "band " + juce::String (entry.band) + " slot " + juce::String (entry.slot) + "  " + d.name
                    + (d.manufacturerName.isNotEmpty() ? " (" + d.manufacturerName + ")" : juce::String()) + " "
                    + d.fileOrIdentifier;

        if (! entry.on)
            line << ", switched off";

        // Either source is enough: the report knows what this run could not find, the document
        // what was already saved as a placeholder. A full line reads "band 1 slot 2  NAME (MAKER)
        // PATH, switched off, not loaded: placeholder".
        if (report.notLoaded.count ({ entry.band, entry.slot }) != 0 || entry.unavailable.isNotEmpty())
            line << ", not loaded: placeholder";

        lines.add (line);
    }

    return lines;
}
} // namespace osv::render
