#include "SlotPlugins.h"

#include "ParameterLookup.h"
#include "ParameterValue.h"

namespace osv::render
{
namespace
{
juce::OwnedArray<juce::PluginDescription> classesIn (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;

    // Paths with ".." in them find nothing: the bundle is looked up by its normalised full path.
    if (bundle.exists())
        format.findAllTypesForFile (found, bundle.getFullPathName());

    return found;
}

// Why `name` was not among the classes found in the bundle.
juce::String notFound (const juce::String& name, const juce::File& bundle,
                       const juce::OwnedArray<juce::PluginDescription>& found)
{
    juce::StringArray names;
    for (auto* d : found)
        names.add (d->name);

    return "cannot load " + name + ": "
           + (! bundle.exists()  ? "no plug-in at " + bundle.getFullPathName()
              : found.isEmpty()  ? bundle.getFullPathName() + " holds no loadable VST3 plug-in"
                                 : bundle.getFullPathName() + " holds no class of that name (it holds "
                                       + names.joinIntoString (", ") + ")");
}
} // namespace

bool describeSlotPlugin (const juce::File& bundle, const juce::String& className,
                         juce::PluginDescription& description, juce::String& error)
{
    const auto found = classesIn (bundle);
    const juce::PluginDescription* chosen = className.isEmpty() && ! found.isEmpty() ? found.getFirst() : nullptr;

    for (auto* d : found)
        if (chosen == nullptr && d->name == className)
            chosen = d;

    for (auto* d : found)
        if (chosen == nullptr && d->name.equalsIgnoreCase (className))
            chosen = d;

    if (chosen != nullptr)
    {
        description = *chosen;
        return true;
    }

    description = {};
    description.name = className.isNotEmpty() ? className : bundle.getFileNameWithoutExtension();
    description.descriptiveName = description.name;
    description.fileOrIdentifier = bundle.getFullPathName();
    description.pluginFormatName = "VST3";

    error = notFound (description.name, bundle, found);
    return false;
}

bool isSlotPluginInstalled (const juce::PluginDescription& description, juce::String& error)
{
    if (! juce::File::isAbsolutePath (description.fileOrIdentifier))
    {
        error = "cannot load " + description.name + ": no plug-in at \"" + description.fileOrIdentifier + "\"";
        return false;
    }

    const juce::File bundle (description.fileOrIdentifier);
    const auto found = classesIn (bundle);

    for (auto* d : found)
        if (description.uniqueId != 0 ? d->uniqueId == description.uniqueId : d->name == description.name)
            return true;

    error = notFound (description.name, bundle, found);
    return false;
}

bool runsInOskavera (const SlotEntry& entry, int channels, double sampleRate, int blockSize, juce::String& why)
{
    const auto& name = entry.description.name;
    juce::VST3PluginFormat format;
    juce::String loadError;
    auto instance = format.createInstanceFromDescription (entry.description, sampleRate, blockSize, loadError);

    if (instance == nullptr)
    {
        why = "cannot load " + name + " from " + entry.description.fileOrIdentifier
              + (loadError.isNotEmpty() ? ": " + loadError : juce::String());
        return false;
    }

    juce::MemoryBlock state;
    if (decodeSlotState (entry.stateText, state) && state.getSize() > 0)
        instance->setStateInformation (state.getData(), (int) state.getSize());

    auto layout = instance->getBusesLayout();

    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
    {
        why = "OSKAVERA cannot run " + name + ": it has no audio " + (layout.inputBuses.isEmpty() ? "input" : "output");
        return false;
    }

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    for (int i = 0; i < layout.inputBuses.size(); ++i)
        layout.inputBuses.getReference (i) = i == 0 ? set : juce::AudioChannelSet::disabled();
    for (int i = 0; i < layout.outputBuses.size(); ++i)
        layout.outputBuses.getReference (i) = i == 0 ? set : juce::AudioChannelSet::disabled();

    if (! instance->setBusesLayout (layout) || instance->getTotalNumInputChannels() != channels
        || instance->getTotalNumOutputChannels() != channels)
    {
        why = "OSKAVERA cannot run " + name + ": it refuses " + (channels == 1 ? "mono" : "stereo") + " audio";
        return false;
    }

    return true;
}

bool applySlotValues (SlotEntry& entry, const std::vector<ParameterAssignment>& assignments, double sampleRate,
                      int blockSize, juce::StringArray& shown, juce::String& error)
{
    const auto where = "band " + juce::String (entry.band) + " slot " + juce::String (entry.slot);
    juce::VST3PluginFormat format;
    juce::String loadError;
    auto instance = format.createInstanceFromDescription (entry.description, sampleRate, blockSize, loadError);

    if (instance == nullptr)
    {
        error = "cannot set parameters of " + entry.description.name + " in " + where + ": it cannot be loaded"
                + (loadError.isNotEmpty() ? " (" + loadError + ")" : juce::String());
        return false;
    }

    juce::MemoryBlock state;
    if (decodeSlotState (entry.stateText, state) && state.getSize() > 0)
        instance->setStateInformation (state.getData(), (int) state.getSize());

    for (auto& assignment : assignments)
    {
        auto* parameter = findParameter (*instance, assignment.identifier);

        if (parameter == nullptr)
        {
            error = "unknown parameter identifier \"" + assignment.identifier + "\" for " + instance->getName()
                    + " in " + where;
            return false;
        }

        float normalised = 0.0f;
        if (! parseParameterValue (*parameter, assignment.shownAs(), assignment.text, normalised, error))
            return false;

        parameter->setValue (normalised);
    }

    // A plug-in whose processor and controller are apart hears of new values only while it processes.
    instance->prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> silence (juce::jmax (1, instance->getTotalNumInputChannels(),
                                                  instance->getTotalNumOutputChannels()), blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    instance->processBlock (silence, midi);
    instance->releaseResources();

    for (auto& assignment : assignments)
        shown.add (assignment.shownAs() + " = "
                   + findParameter (*instance, assignment.identifier)->getCurrentValueAsText());

    state.reset();
    instance->getStateInformation (state);
    entry.stateText = state.toBase64Encoding();
    return true;
}
} // namespace osv::render
