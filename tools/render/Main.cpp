// oskavera-render: loads a built VST3 plug-in through JUCE's VST3 hosting, gives OSKAVERA a session (a saved
// state, plug-ins in its slots) through its own state, sets parameters by identifier, renders a WAV file (or a
// built-in test signal) through it in host-sized blocks, reports latency and tail, and can save the state after.
// Everything runs on the main thread, which is the message thread.

#include "FileChecks.h"
#include "ParameterLookup.h"
#include "ParameterValue.h"
#include "PluginLoader.h"
#include "RenderOptions.h"
#include "Renderer.h"
#include "Session.h"
#include "SignalSource.h"
#include "TemporaryOutput.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace osv::render
{
namespace
{
static constexpr int kExitFailure = 1;
static constexpr int kExitUsage = 2;
// How long the message loop runs so that asynchronous reports (a VST3 plug-in's restartComponent for a new
// latency, a JUCE plug-in's async updates after a parameter change) arrive before latency is read.
static constexpr int kSettleMilliseconds = 100;
static constexpr int kDefaultRateForListing = 48000;
// Longer than any parameter name a plug-in gives; the name is not to be cut short.
static constexpr int kMaxNameLength = 1024;

int fail (const juce::String& message)
{
    std::cerr << "oskavera-render: " << message << std::endl;
    return kExitFailure;
}

void warn (const juce::String& message)
{
    std::cerr << "oskavera-render: " << message << std::endl;
}

// Writes OSKAVERA's state document to the --save-state file, if one was asked for. The document is nullptr for
// other plug-ins, which the session step has already refused.
bool saveState (const juce::XmlElement* document, const RenderOptions& options, juce::String& error)
{
    if (options.saveStateFile == juce::File())
        return true;

    if (document == nullptr)
    {
        error = "--save-state: the plug-in gave no OSKAVERA state";
        return false;
    }

    return writeStateFile (*document, options.saveStateFile, error);
}

void settle()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (kSettleMilliseconds);
}

// WAV files are written as 16 or 24-bit integers or 32-bit float: the nearest format that loses nothing.
int outputBitsFor (int inputBits)
{
    return inputBits <= 16 ? 16 : inputBits <= 24 ? 24 : 32;
}

juce::String formatName (int bits)
{
    return bits == 32 ? juce::String ("32-bit float") : juce::String (bits) + "-bit";
}

void printParameters (juce::AudioPluginInstance& instance)
{
    static constexpr int kIdentifierColumn = 12;
    static constexpr int kNameColumn = 24;

    std::cout << instance.getName() << ": " << instance.getParameters().size() << " parameters" << std::endl;

    for (auto* p : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            std::cout << "  " << identifierOf (*hosted).paddedRight (' ', kIdentifierColumn) << "  "
                      << hosted->getName (kMaxNameLength).paddedRight (' ', kNameColumn) << "  "
                      << hosted->getCurrentValueAsText() << std::endl;
}

// Refuses a command line on which an output would replace one of the inputs (under any name: symbolic and hard
// links count) or the other output, before anything is read or written.
bool checkOutputsAreNotInputs (const RenderOptions& options, juce::String& error)
{
    struct NamedFile { juce::String option; juce::File file; };
    std::vector<NamedFile> inputs, outputs;

    if (options.input != juce::File())
        inputs.push_back ({ "--in", options.input });
    if (options.stateFile != juce::File())
        inputs.push_back ({ "--state", options.stateFile });
    inputs.push_back ({ "--plugin", options.plugin });
    for (auto& request : options.slots)
        if (! request.isLv2())
            inputs.push_back ({ "--slot", request.bundle });

    if (! options.list)
        outputs.push_back ({ "--out", options.output });
    if (options.saveStateFile != juce::File())
        outputs.push_back ({ "--save-state", options.saveStateFile });

    for (size_t i = 0; i < outputs.size(); ++i)
    {
        auto clash = [&] (const NamedFile& other)
        {
            error = outputs[i].option + " " + outputs[i].file.getFullPathName() + " is the same file as "
                    + other.option + " " + other.file.getFullPathName() + ": nothing was written (name another file)";
            return false;
        };

        for (auto& input : inputs)
            if (isSameFile (outputs[i].file, input.file))
                return clash (input);

        for (size_t j = i + 1; j < outputs.size(); ++j)
            if (isSameFile (outputs[i].file, outputs[j].file))
                return clash (outputs[j]);
    }

    return true;
}

struct AppliedValue
{
    juce::String identifier;
    juce::HostedAudioProcessorParameter* parameter;
};

int run (const RenderOptions& options)
{
    juce::String error;
    std::unique_ptr<SignalSource> source;

    if (! checkOutputsAreNotInputs (options, error))
        return fail (error);

    if (! options.list)
    {
        juce::String shortInput;
        source = options.input == juce::File() ? makeDefaultSignal() : openInputFile (options.input, error, shortInput);

        if (source == nullptr)
            return fail (error);

        if (shortInput.isNotEmpty())
            warn ("warning: " + shortInput);

        if (! checkOutputTarget (options.output, error))
            return fail (error);
    }

    if (options.saveStateFile != juce::File() && ! checkStateTarget (options.saveStateFile, error))
        return fail (error);

    const auto rate = source != nullptr ? source->sampleRate() : (double) kDefaultRateForListing;
    juce::PluginDescription description;
    auto instance = loadVst3 (options.plugin, rate, options.blockSize, description, error);

    if (instance == nullptr)
        return fail (error + (options.pluginGiven ? "" : " (install OSKAVERA there, or name a bundle with --plugin PATH)"));

    if (source != nullptr && ! fitChannels (*instance, source->numChannels(), error))
        return fail (error);

    SessionReport session;

    if (usesSession (options))
    {
        // Prepared first, as a DAW prepares a plug-in before it restores a project into it, so that OSKAVERA
        // restores the session's plug-ins for the channels it will run with (until it is prepared it assumes
        // stereo), which are the channels they are checked against here. Released again so that the parameters
        // below are in place before it is prepared to render, and the render does not start with a switch-over.
        if (source != nullptr)
        {
            instance->setNonRealtime (true);
            instance->prepareToPlay (rate, options.blockSize);
        }

        const auto applied = applySession (*instance, options, rate, options.blockSize, session, error);

        if (source != nullptr)
            instance->releaseResources();

        if (! applied)
            return fail (error);

        for (auto& [cell, why] : session.notLoaded)
            warn (why + "; band " + juce::String (cell.first) + " slot " + juce::String (cell.second)
                  + " keeps it as a placeholder");
    }

    std::vector<AppliedValue> applied;

    // OSKAVERA re-derives its crossovers when the band count changes (on its message thread), so
    // "bands" goes first and settles; crossovers given on the same command line then stay as given.
    auto ordered = options.assignments;
    std::stable_partition (ordered.begin(), ordered.end(), [] (const auto& a) { return ! a.isForSlot() && a.identifier == "bands"; });
    bool bandsSettled = false;

    for (auto& assignment : ordered)
    {
        if (assignment.isForSlot())
            continue;
        if (! bandsSettled && assignment.identifier != "bands")
        {
            settle();
            bandsSettled = true;
        }

        const auto& identifier = assignment.identifier;
        const auto& text = assignment.text;
        auto* parameter = findParameter (*instance, identifier);

        if (parameter == nullptr)
            return fail ("unknown parameter identifier \"" + identifier + "\" for " + instance->getName()
                         + " (--list shows them)");

        float normalised = 0.0f;
        if (! parseParameterValue (*parameter, identifier, text, normalised, error))
            return fail (error);

        parameter->setValue (normalised);
        applied.push_back ({ identifier, parameter });
    }

    settle();

    if (options.list)
    {
        printParameters (*instance);
        juce::String notOskavera;
        auto document = currentDocument (*instance, notOskavera);
        return saveState (document.get(), options, error) ? 0 : fail (error);
    }

    instance->setNonRealtime (true);
    instance->prepareToPlay (rate, options.blockSize);
    settle();

    const auto latency = instance->getLatencySamples();
    const auto tail = instance->getTailLengthSeconds();

    RenderSettings settings;
    settings.blockSize = options.blockSize;
    settings.latencyToRemove = options.compensate ? latency : 0;
    settings.bits = options.bits != 0 ? options.bits : outputBitsFor (source->bitsPerSample());

    RenderResult result;
    const auto ok = render (*instance, *source, options.output, settings, result, error);
    instance->releaseResources();

    if (! ok)
        return fail (error);

    // What OSKAVERA holds after the render; nullptr for any other plug-in, which has no slots.
    juce::String notOskavera;
    auto document = currentDocument (*instance, notOskavera);

    if (! saveState (document.get(), options, error))
        return fail (error + " (the audio was written to " + options.output.getFullPathName() + ")");

    juce::StringArray values;
    for (auto& a : applied)
        values.add (a.identifier + " = " + a.parameter->getCurrentValueAsText());
    values.addArray (session.slotValues);

    juce::StringArray slots;
    if (document != nullptr)
    {
        slots = describeSlots (*document, session);
        if (slots.isEmpty())
            slots.add ("(all empty)");
    }

    std::cout << "plug-in:    " << description.name << " (" << description.manufacturerName << ") "
              << juce::File (description.fileOrIdentifier).getFullPathName() << "\n"
              << "input:      " << source->describe() << ", " << rate << " Hz, " << source->numChannels()
              << (source->numChannels() == 1 ? " channel, " : " channels, ") << source->length() << " samples\n"
              << "parameters: " << (values.isEmpty() ? juce::String ("(defaults)") : values.joinIntoString ("; ")) << "\n";

    for (int i = 0; i < slots.size(); ++i)
        std::cout << (i == 0 ? "slots:      " : "            ") << slots[i] << "\n";

    std::cout << "blocks:     " << result.blocks << " of up to " << options.blockSize << " samples\n"
              << "latency:    " << latency << " samples (" << juce::String (1000.0 * latency / rate, 1) << " ms)"
              << (options.compensate ? ", compensated" : "") << "\n"
              << "tail:       " << (std::isinf (tail) ? juce::String ("infinite") : juce::String (tail, 3) + " s") << "\n"
              << "output:     " << options.output.getFullPathName() << " (" << result.samplesWritten << " samples, "
              << formatName (settings.bits) << ")" << std::endl;

    if (options.saveStateFile != juce::File())
        std::cout << "state:      " << options.saveStateFile.getFullPathName() << std::endl;

    return 0;
}
} // namespace
} // namespace osv::render

int main (int argc, char* argv[])
{
    using namespace osv::render;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    RenderOptions options;
    juce::String error;

    if (! parseRenderOptions (args, options, error))
    {
        std::cerr << "oskavera-render: " << error << " (--help lists the options)" << std::endl;
        return kExitUsage;
    }

    if (options.help)
    {
        std::cout << renderUsage();
        return 0;
    }

    removeTemporaryOutputsOnSignals();

    // This thread becomes the message thread: plug-ins are created, prepared and run here.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return run (options);
}
