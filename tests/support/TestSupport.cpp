#include "TestSupport.h"

#include "dsp/Splitter.h"

#include <dlfcn.h>
#include <cstdlib>

#include <gtest/gtest.h>

#ifndef OSV_FIXTURE_DIR
 #error "OSV_FIXTURE_DIR must name the folder of the built fixture plug-ins"
#endif

namespace osvtest
{

namespace
{
// Long enough for messages that a load posts (a latency report) to be delivered.
constexpr int kSettleMilliseconds = 30;

// JUCE keeps its registry of DeletedAtShutdown objects in a function-local static. Creating one
// such object before our own static makes the registry outlive it, so that a shutdown run by static
// destruction (a program without the test runner) still finds the registry.
struct RegistryPrimer final : juce::DeletedAtShutdown
{
};

// Statics are destroyed in reverse order of construction. The lambda finishes before slot itself
// is constructed, so slot is destroyed first and the registry made inside the lambda is still
// there.
std::unique_ptr<juce::ScopedJuceInitialiser_GUI>& initialiserSlot()
{
    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> slot = []
    {
        // Deleted at once because just the side effect of its construction, the registry, is
        // wanted.
        delete new RegistryPrimer();
        return std::unique_ptr<juce::ScopedJuceInitialiser_GUI>();
    }();
    return slot;
}

// Shuts JUCE down (closing the loaded plug-in modules) when the test runner finishes, before any
// static is destroyed.
class JuceShutdown final : public ::testing::Environment
{
public:
    // Leaves the slot null, so its later destruction as a static has nothing left to shut down.
    void TearDown() override { initialiserSlot().reset(); }
};
} // namespace

void initialiseJuce()
{
    auto& initialiser = initialiserSlot();

    if (initialiser == nullptr)
    {
        // The static makes the registration happen once, even if the slot was emptied and JUCE is
        // started again; a second environment would be torn down as well.
        static const bool shutdownRegistered = []
        {
            ::testing::AddGlobalTestEnvironment (new JuceShutdown()); // owned by the test runner
            return true;
        }();
        juce::ignoreUnused (shutdownRegistered);

        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }
}

juce::File fixture (const juce::String& name)
{
    return juce::File (OSV_FIXTURE_DIR).getChildFile (name + ".vst3");
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                       juce::String* error, int index)
{
    initialiseJuce();

    juce::VST3PluginFormat format;
    juce::String message;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::OwnedArray<juce::PluginDescription> types;

    // JUCE finds nothing through a path that is not normalised.
    format.findAllTypesForFile (types, bundle.getFullPathName());

    // A bundle in which nothing was found ends here too: with no types, index 0 already fails
    // because 0 >= 0.
    if (index < 0 || index >= types.size())
        message = "no plug-in class " + juce::String (index) + " in " + bundle.getFullPathName();
    else
        instance = format.createInstanceFromDescription (*types[index], sampleRate, blockSize, message);

    // Creation may fail without giving a reason; this ensures that a null result comes with a
    // text.
    if (instance == nullptr && message.isEmpty())
        message = "could not create " + bundle.getFullPathName();

    // Success clears the caller's string, so text from an earlier failed call does not linger.
    if (error != nullptr)
        *error = instance != nullptr ? juce::String() : message;

    if (instance != nullptr)
        pumpMessages (kSettleMilliseconds);

    return instance;
}

bool installXErrorHandler()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    // The handle is kept for the life of the process, so the library that holds the handler
    // setting stays loaded. A failed open is remembered as well: later calls return false without
    // trying again.
    static void* const x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL);
    if (x11 == nullptr)
        return false;
    const auto setHandler = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler"));
    if (setHandler == nullptr)
        return false;
    // The lambda captures nothing, which is what lets it convert to the plain function pointer
    // that Xlib expects.
    setHandler ([] (void*, void*) { return 0; });
    return true;
}

void sendMouse (juce::Component& target, juce::Point<int> localPos, juce::ModifierKeys mods)
{
    auto* peer = target.getPeer();
    // On failure this records the error and returns from the function, which is why the function
    // must return void. The calling test itself carries on.
    ASSERT_NE (peer, nullptr);
    // The peer expects positions relative to its own top-level component. With no transforms, a
    // target at (10, 20) in the window and a localPos of (5, 5) give (15, 25).
    const auto inPeer = peer->getComponent().getLocalPoint (&target, localPos).toFloat();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
}

juce::AudioProcessorParameter* oskaveraParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    // The cast to unsigned comes before the mask, and the decimal text must match the host's: a
    // hash of -1 becomes 0xffffffff, then 0x7fffffff, so "2147483647".
    const auto wanted = juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() == wanted)
                return p;
    ADD_FAILURE() << "no parameter " << id;
    return nullptr;
}

bool nearColour (juce::Colour a, juce::Colour b)
{
    // The channels are promoted to int before subtracting, so the differences can be negative: 100
    // against 102 passes, 100 against 103 does not.
    return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2
        && std::abs (a.getBlue() - b.getBlue()) <= 2;
}

juce::Image grabScreen (const juce::File& folder, const juce::String& name)
{
    folder.createDirectory();
    const auto xwd = folder.getChildFile (name + ".xwd"), png = folder.getChildFile (name + ".png");
    // Removes the results of an earlier run first; otherwise a failed grab could load the old
    // picture as if it were new.
    xwd.deleteFile();
    png.deleteFile();
    const juce::String display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", ":0");
    const auto grab = "xwd -root -silent -display " + display + " -out " + xwd.getFullPathName().quoted();
    EXPECT_EQ (std::system (grab.toRawUTF8()), 0) << grab;
    // /usr/bin/convert: ImageMagick's own (another convert may come first on the PATH).
    const auto convert = "/usr/bin/convert " + ("xwd:" + xwd.getFullPathName()).quoted() + " " + png.getFullPathName().quoted();
    EXPECT_EQ (std::system (convert.toRawUTF8()), 0) << convert;
    xwd.deleteFile();
    return juce::ImageFileFormat::loadFrom (png);
}

std::unique_ptr<juce::XmlElement> unwrapHostedState (const juce::MemoryBlock& hosted)
{
    // Two layers are opened: the outer binary XML, then the plug-in's own binary XML, held as
    // Base64 text in the IComponent child.
    auto head = juce::AudioProcessor::getXmlFromBinary (hosted.getData(), (int) hosted.getSize());
    if (head == nullptr || head->getChildByName ("IComponent") == nullptr)
        return nullptr;
    juce::MemoryBlock component;
    component.fromBase64Encoding (head->getChildByName ("IComponent")->getAllSubText());
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
}

juce::MemoryBlock wrapForHostedState (const juce::XmlElement& xml)
{
    juce::MemoryBlock ours, hosted;
    juce::AudioProcessor::copyXmlToBinary (xml, ours);
    juce::XmlElement head ("VST3PluginState");
    // The text is in MemoryBlock's own Base64 form, so it has to be read back with
    // fromBase64Encoding, as unwrapHostedState does.
    head.createNewChildElement ("IComponent")->addTextElement (ours.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (head, hosted);
    return hosted;
}

juce::AudioBuffer<float> defaultBandsSum (const juce::AudioBuffer<float>& input, double rate, int latency,
                                          std::array<float, 3> gains)
{
    const int channels = input.getNumChannels(), length = input.getNumSamples();
    osv::Splitter splitter;
    splitter.prepare (rate, length);
    const double cuts[4] = { 200, 2500, 8000, 16000 };
    splitter.setCuts (cuts, 3);
    juce::AudioBuffer<float> bands[3] = { { 2, length }, { 2, length }, { 2, length } };
    float* const* outputs[3] = { bands[0].getArrayOfWritePointers(), bands[1].getArrayOfWritePointers(),
                                 bands[2].getArrayOfWritePointers() };
    splitter.process (input.getArrayOfReadPointers(), channels, length, outputs);
    juce::AudioBuffer<float> sum (channels, length);
    sum.clear();
    for (int b = 0; b < 3; ++b)
        for (int c = 0; c < channels; ++c)
            sum.addFrom (c, latency, bands[b], c, 0, length - latency, gains[(size_t) b]);
    return sum;
}

std::unique_ptr<juce::XmlElement> saveState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return unwrapHostedState (block);
}

void restoreState (juce::AudioPluginInstance& plugin, const juce::XmlElement& xml)
{
    const auto block = wrapForHostedState (xml);
    plugin.setStateInformation (block.getData(), (int) block.getSize());
}

juce::PluginDescription describeUnloaded (const juce::String& name)
{
    const auto original = fixture (name);
    const auto copy = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("probe").getChildFile (name + ".vst3");
    copy.deleteRecursively();
    copy.getParentDirectory().createDirectory();
    EXPECT_TRUE (original.copyDirectoryTo (copy));
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, copy.getFullPathName());
    if (found.isEmpty())
    {
        ADD_FAILURE() << "no class in " << copy.getFullPathName();
        return {};
    }
    auto description = *found.getFirst();
    description.fileOrIdentifier = original.getFullPathName();
    return description;
}

void pumpMessages (int milliseconds)
{
    initialiseJuce();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool setMainLayout (juce::AudioProcessor& processor, int channels)
{
    auto layout = processor.getBusesLayout();

    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;

    // Any count other than 1 asks for stereo. The totals compared below then reject it: 3 channels
    // end as false because stereo totals 2.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    for (auto* buses : { &layout.inputBuses, &layout.outputBuses })
        for (int i = 0; i < buses->size(); ++i)
            buses->getReference (i) = i == 0 ? set : juce::AudioChannelSet::disabled();

    return processor.setBusesLayout (layout)
           && processor.getTotalNumInputChannels() == channels
           && processor.getTotalNumOutputChannels() == channels;
}

void processInBlocks (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;

    // blockSize must be above zero, since start advances by it. A buffer of 1000 samples with
    // blocks of 512 is processed as 512 and then 488.
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int length = juce::jmin (blockSize, buffer.getNumSamples() - start);
        // This buffer refers to the caller's samples without copying them, so the processor's
        // output replaces the input in place.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        processor.processBlock (block, midi);
        // Drops whatever MIDI the processor put out, so that it is not fed back in with the next
        // block.
        midi.clear();
    }
}

} // namespace osvtest
