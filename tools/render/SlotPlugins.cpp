/*
 * Finds slot plug-ins by bundle or URI, and bakes parameter values into a slot's saved state by
 * running the plug-in briefly. The lookups fill in a description even when they fail, so a caller
 * can store a slot for a plug-in that is not there. Setting values goes through a temporary
 * instance: restore the saved state, resolve the assignments, prepare, set, process one silent
 * block, then save. The slot entry gets its new state text only at the very end, so an error on
 * the way leaves it unchanged.
 */
#include "SlotPlugins.h"

#include "Lv2PortRange.h"

#include "ParameterLookup.h"
#include "ParameterValue.h"

namespace osv::render
{
namespace
{
const char* const kLv2 = "LV2";
const char* const kVst3 = "VST3";
// Longer than any value text a plug-in gives; the text is not to be cut short.
static constexpr int kMaxTextLength = 1024;

// The returned array owns the descriptions, so callers copy what they keep. A bundle that does not
// exist gives an empty array without asking the format.
juce::OwnedArray<juce::PluginDescription> classesIn (SlotFormats& formats, const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;

    // Paths with ".." in them find nothing: the bundle is looked up by its normalised full path.
    if (bundle.exists())
        formats.find (kVst3)->findAllTypesForFile (found, bundle.getFullPathName());

    return found;
}

bool isLv2 (const juce::PluginDescription& description)
{
    return description.pluginFormatName == kLv2;
}

juce::String noLv2Plugin (const juce::String& name, const juce::String& uri)
{
    return "cannot load " + name + ": no LV2 plug-in with the URI " + uri + " in "
           + SlotFormats::lv2SearchPath().toStringWithSeparator (":");
}

// JUCE shows an LV2 plug-in's enable port as the plug-in's "Bypass", which is on when the port is off. Named by the
// port's symbol, the value is the port's own.
bool namesEnablePort (juce::AudioPluginInstance& instance, juce::HostedAudioProcessorParameter& parameter,
                      const juce::String& identifier)
{
    // Both spellings of the ID count, with and without the prefix. For any other identifier the
    // answer is false, and the value keeps the sense of "Bypass".
    return &parameter == instance.getBypassParameter()
        && (parameter.getParameterID() == identifier || parameter.getParameterID() == kLv2SymbolPrefix + identifier);
}

// The format comes from the description, which may have been read from a state file, so an unknown
// format name is an ordinary error here. Null comes with a message from this function or from the
// format.
std::unique_ptr<juce::AudioPluginInstance> createInstance (SlotFormats& formats, const juce::PluginDescription& description,
                                                           double sampleRate, int blockSize, juce::String& error)
{
    auto* format = formats.find (description.pluginFormatName);

    if (format == nullptr)
    {
        error = description.pluginFormatName + " plug-ins are not hosted (VST3 and LV2 are)";
        return nullptr;
    }

    return format->createInstanceFromDescription (description, sampleRate, blockSize, error);
}

// Why `name` was not among the classes found in the bundle.
juce::String notFound (const juce::String& name, const juce::File& bundle,
                       const juce::OwnedArray<juce::PluginDescription>& found)
{
    juce::StringArray names;
    for (auto* d : found)
        names.add (d->name);

    // The cases go from general to specific: no bundle, a bundle with nothing loadable, and last a
    // bundle whose classes are listed so that the user can pick a name.
    return "cannot load " + name + ": "
           + (! bundle.exists()  ? "no plug-in at " + bundle.getFullPathName()
              : found.isEmpty()  ? bundle.getFullPathName() + " holds no loadable VST3 plug-in"
                                 : bundle.getFullPathName() + " holds no class of that name (it holds "
                                       + names.joinIntoString (", ") + ")");
}
} // namespace

// The comparison is exact, and null stands for a format that is not hosted. Callers that pass a
// name from a description have to check for it.
juce::AudioPluginFormat* SlotFormats::find (const juce::String& formatName)
{
    if (formatName == kVst3)
        return &vst3;

    if (formatName == kLv2)
        return &lv2();

    return nullptr;
}

bool describeLv2SlotPlugin (SlotFormats& formats, const juce::String& uri, juce::PluginDescription& description,
                            juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    formats.lv2().findAllTypesForFile (found, uri);

    if (! found.isEmpty())
    {
        description = *found.getFirst();
        return true;
    }

    // Named by the URI's last part, as "compressor_stereo" in http://lsp-plug.in/plugins/lv2/compressor_stereo.
    auto name = uri.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("#", false, false)
                   .fromLastOccurrenceOf (":", false, false);
    // A last part such as "amp#mono" is cut further to "mono". A URI that ends in a separator
    // leaves nothing, and the whole URI then serves as the name.
    if (name.isEmpty())
        name = uri;

    // Cleared first, so that nothing the caller had in the description is mixed with the
    // placeholder's fields.
    description = {};
    description.name = name;
    description.descriptiveName = name;
    description.fileOrIdentifier = uri;
    description.pluginFormatName = kLv2;

    error = noLv2Plugin (name, uri);
    return false;
}

bool describeSlotPlugin (SlotFormats& formats, const juce::File& bundle, const juce::String& className,
                         juce::PluginDescription& description, juce::String& error)
{
    const auto found = classesIn (formats, bundle);
    // Without a class name the first class in the bundle is taken. With one, this stays null and
    // the two loops below decide.
    const juce::PluginDescription* chosen = className.isEmpty() && ! found.isEmpty() ? found.getFirst() : nullptr;

    // Exact names go first, in a loop of their own. If a bundle holds "Comp" and then "comp", a
    // request for "comp" gets the second; a single loop that ignored case would have stopped at
    // the first.
    for (auto* d : found)
        if (chosen == nullptr && d->name == className)
            chosen = d;

    for (auto* d : found)
        if (chosen == nullptr && d->name.equalsIgnoreCase (className))
            chosen = d;

    if (chosen != nullptr)
    {
        // A copy, because the array and its descriptions are gone after the return.
        description = *chosen;
        return true;
    }

    description = {};
    // A bundle named Comp.vst3 that was requested without a class name becomes "Comp".
    description.name = className.isNotEmpty() ? className : bundle.getFileNameWithoutExtension();
    description.descriptiveName = description.name;
    description.fileOrIdentifier = bundle.getFullPathName();
    description.pluginFormatName = "VST3";

    error = notFound (description.name, bundle, found);
    return false;
}

// Looks the plug-in up by its stored description and creates no instance, so true means that it
// was found, not that it will run.
bool isSlotPluginInstalled (SlotFormats& formats, const juce::PluginDescription& description, juce::String& error)
{
    if (isLv2 (description))
    {
        juce::OwnedArray<juce::PluginDescription> found;
        formats.lv2().findAllTypesForFile (found, description.fileOrIdentifier);

        if (found.isEmpty())
            error = noLv2Plugin (description.name, description.fileOrIdentifier);

        return ! found.isEmpty();
    }

    // The identifier comes from a saved document and may be any text. juce::File expects an
    // absolute path and would otherwise resolve the text against the working directory.
    if (! juce::File::isAbsolutePath (description.fileOrIdentifier))
    {
        error = "cannot load " + description.name + ": no plug-in at \"" + description.fileOrIdentifier + "\"";
        return false;
    }

    const juce::File bundle (description.fileOrIdentifier);
    const auto found = classesIn (formats, bundle);

    // A non-zero ID decides alone: a class that was renamed but kept its ID is still found, and
    // one with the same name but another ID is not. With an ID of 0 only the exact name is left to
    // compare.
    for (auto* d : found)
        if (description.uniqueId != 0 ? d->uniqueId == description.uniqueId : d->name == description.name)
            return true;

    error = notFound (description.name, bundle, found);
    return false;
}

// The instance lives only for this call; what remains of it is the new state text in the entry and
// the lines added to `shown`. Both are written after the last point of failure, so a false return
// leaves them as they were.
bool applySlotValues (SlotFormats& formats, SlotEntry& entry, const std::vector<ParameterAssignment>& assignments,
                      double sampleRate, int blockSize, juce::StringArray& shown, juce::String& error)
{
    const auto where = "band " + juce::String (entry.band) + " slot " + juce::String (entry.slot);
    juce::String loadError;
    auto instance = createInstance (formats, entry.description, sampleRate, blockSize, loadError);

    if (instance == nullptr)
    {
        error = "cannot set parameters of " + entry.description.name + " in " + where + ": it cannot be loaded"
                + (loadError.isNotEmpty() ? " (" + loadError + ")" : juce::String());
        return false;
    }

    juce::MemoryBlock state;
    // Restoring comes before the assignments, so parameters that they do not name keep their saved
    // values. An empty state is not passed on, and the plug-in keeps the values it starts with.
    if (decodeState (entry.stateText, state) && state.getSize() > 0)
        instance->setStateInformation (state.getData(), (int) state.getSize());

    // Names and values are resolved for all assignments before any is set, so one bad assignment
    // stops the call while the plug-in is still unprepared.
    std::vector<std::pair<juce::HostedAudioProcessorParameter*, float>> toSet;

    for (auto& assignment : assignments)
    {
        auto* parameter = findParameter (*instance, assignment.identifier);

        if (parameter == nullptr)
        {
            error = "unknown parameter identifier \"" + assignment.identifier + "\" for " + instance->getName()
                    + " in " + where;
            return false;
        }

        // An LV2 port's own range, for numbers typed where JUCE's hosting shows only labels.
        PortRange range;
        const auto portId = parameter->getParameterID();
        // The port is looked up by its bare symbol: "sym:gain" becomes "gain" once the four prefix
        // characters are cut. If any part of the test fails, the parser gets no range.
        const auto knownRange = entry.description.pluginFormatName == osv::Lv2Format::kName && portId.startsWith ("sym:")
                                && lv2PortRange (entry.description.fileOrIdentifier, portId.substring (4), range);

        float normalised = 0.0f;
        if (! parseParameterValue (*parameter, assignment.shownAs(), assignment.text, normalised, error,
                                   knownRange ? &range : nullptr))
            return false;

        // The flip turns the port's sense into that of "Bypass": an enable port set to 1 is stored
        // as a Bypass of 0, which leaves the plug-in running.
        toSet.push_back ({ parameter, namesEnablePort (*instance, *parameter, assignment.identifier) ? 1.0f - normalised
                                                                                                      : normalised });
    }

    // Set once the plug-in is prepared, and followed by one block: a VST3 plug-in whose processor and controller
    // are apart hears of new values only while it processes, and JUCE's LV2 hosting hands them to the plug-in's
    // ports in its next block (preparing it rebuilds the plug-in from its ports, dropping values set before).
    instance->prepareToPlay (sampleRate, blockSize);

    // Set in the order given, so when two assignments name the same parameter the later one stays.
    for (auto& [parameter, normalised] : toSet)
        parameter->setValue (normalised);

    // processBlock uses one buffer for input and output, so it needs the larger of the two channel
    // counts: a plug-in with 1 input and 2 outputs gets 2. The 1 keeps a channel for plug-ins
    // without audio ports.
    juce::AudioBuffer<float> silence (juce::jmax (1, instance->getTotalNumInputChannels(),
                                                  instance->getTotalNumOutputChannels()), blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    instance->processBlock (silence, midi);
    instance->releaseResources();

    // The values are read back after the block, so the lines show what the plug-in reports rather
    // than what was typed. A parameter named twice is listed twice, both times with its final
    // value.
    for (auto& assignment : assignments)
    {
        auto* parameter = findParameter (*instance, assignment.identifier);
        const auto value = parameter->getValue();
        shown.add (assignment.shownAs() + " = "
                   + (namesEnablePort (*instance, *parameter, assignment.identifier)
                          ? parameter->getText (1.0f - value, kMaxTextLength)
                          : parameter->getCurrentValueAsText()));
    }

    // The block still holds the state restored at the start; it is emptied before it receives the
    // new one.
    state.reset();
    instance->getStateInformation (state);
    entry.stateText = state.toBase64Encoding();
    return true;
}
} // namespace osv::render
