/*
 * Scans a bundle for plug-in classes, creates an instance of the first one found, and negotiates
 * the width of its main buses. Failures come back as a null pointer or false with the reason in
 * the error text. The second function works on the instance the first returned, and belongs before
 * that instance is prepared for playback, because it changes the bus layout.
 */
#include "PluginLoader.h"

namespace osv::render
{
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::PluginDescription& description, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no plug-in at " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    // Paths with ".." in them find nothing: the bundle is looked up by its normalised full path.
    format.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
    {
        error = bundle.getFullPathName() + " holds no VST3 plug-in";
        return nullptr;
    }

    // Copied out because the scan results are freed on return. The caller therefore has the
    // description even when creating the instance fails below.
    description = *found.getFirst();
    juce::String loadError;
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, loadError);

    if (instance == nullptr)
    {
        error = "could not load " + description.name + " from " + bundle.getFullPathName()
                + (loadError.isNotEmpty() ? ": " + loadError : juce::String());
        return nullptr;
    }

    return instance;
}

bool fitChannels (juce::AudioPluginInstance& instance, int numChannels, juce::String& error)
{
    auto channelWord = [] (int n) { return n == 1 ? juce::String ("mono") : n == 2 ? juce::String ("stereo")
                                                                                   : juce::String (n) + "-channel"; };

    // Bus 0 of both directions is written to below, so an instance lacking either one has to leave
    // here.
    if (instance.getBusCount (true) == 0 || instance.getBusCount (false) == 0)
    {
        error = instance.getName() + " has no audio " + (instance.getBusCount (true) == 0 ? "input" : "output")
                + " and cannot process a file";
        return false;
    }

    // Starts from the current layout and replaces only the main buses, so that side-chains and
    // extra outputs are proposed as they already stand.
    auto layout = instance.getBusesLayout();
    auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    layout.inputBuses.getReference (0) = set;
    layout.outputBuses.getReference (0) = set;

    // An accepted layout is not taken as proof: the channel counts are read back, and both must
    // equal the request.
    if (set.size() != numChannels || ! instance.setBusesLayout (layout)
        || instance.getMainBusNumInputChannels() != numChannels
        || instance.getMainBusNumOutputChannels() != numChannels)
    {
        error = instance.getName() + " refuses " + channelWord (numChannels) + " audio (the input has "
                + juce::String (numChannels) + (numChannels == 1 ? " channel)" : " channels)");
        return false;
    }

    return true;
}
} // namespace osv::render
