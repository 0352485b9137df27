// "OSKAVERA Escaner": examines plug-in files for the plug-in's scan, one file per request, so that a
// plug-in that crashes or hangs while it is loaded takes down only this program. Started by the
// plug-in as a JUCE child worker; it has no files, no settings and no user interface.
//
// Request: format name in UTF-8, a zero byte, file path in UTF-8, a zero byte.
// Reply:   the UTF-8 text (no terminating zero) of a JUCE XML document: "LIST" with one "PLUGIN"
//          element per plug-in type found, in the order the format reported them.
//
// LV2 plug-ins are named by their URI where a file path would stand, and looked up in the folders of
// LV2_PATH (the plug-in sets it to the folders it scans).
//
// Every plug-in found then goes through what a band does with it when a user loads it: created,
// fitted to a stereo band (else a mono one), prepared, run on a few blocks of silence, released and
// destroyed, with the band's own code. One that crashes or hangs at any step does so in this program
// and ends on the blacklist. One that cannot be created or fits neither width is described, and
// refused with its reason when a user loads it.

#include "hosting/ChannelPlan.h"
#include "hosting/Host.h"
#include "library/Lv2Format.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{
constexpr const char* kCommandLineId = "oskaverascan";
constexpr const char* kHangSwitch = "OSKAVERA_ESCANER_CUELGA";
constexpr int kConnectionTimeoutMs = 8000;  // JUCE's default
constexpr int kHangStepMs = 1000;
constexpr size_t kReplyInitialBytes = 2048;
constexpr double kTrialSampleRate = 48000;  // a trial in a band runs at the rate and block size
constexpr int kTrialBlockSize = 512;        // the plug-in creates its instances with
constexpr int kTrialBlocks = 4;
// JUCE's LV2 worker thread still does the work a plug-in handed it after the instance has gone, and
// crashes in it. A band never destroys an instance moments after it was made or run; a trial gives
// that work time to finish before an instance can go (JUCE's LV2 prepareToPlay destroys the one it
// was created with, and the end of the trial the rest), so that a crash it causes is not blamed on
// the next file.
constexpr int kTrialSettleMs = 50;

// Serves requests on the message thread, where VST3 plug-ins expect to be loaded; JUCE's
// connection and ping threads only receive them and keep the connection alive.
class Worker final : public juce::ChildProcessWorker
{
public:
    Worker() = default;
    ~Worker() override = default;

    // JUCE's connection thread: the job goes to the message thread, in arrival order.
    void handleMessageFromCoordinator (const juce::MemoryBlock& block) override
    {
        juce::MessageManager::callAsync ([this, request = block] { serve (request); });
    }

    // The plug-in disconnected, asked us to quit or stopped answering. Ends at once, even while
    // the message thread is stuck inside a plug-in; nothing needs cleaning up.
    void handleConnectionLost() override
    {
        if (! loopEnded.load())
            std::_Exit (1);
    }

    juce::AudioPluginFormatManager formatManager;
    juce::String ignoredError;  // message thread
    std::atomic<bool> loopEnded { false };  // set by main when the message loop returns

private:
    // One zero-terminated UTF-8 text from position `at`; a missing terminator ends at the block's end.
    static juce::String takeText (const juce::MemoryBlock& block, size_t& at)
    {
        const auto* bytes = static_cast<const char*> (block.getData());
        const size_t size = block.getSize();
        const size_t start = juce::jmin (at, size);

        if (start == size)
        {
            at = size + 1;
            return {};
        }

        const auto* end = static_cast<const char*> (std::memchr (bytes + start, 0, size - start));
        const size_t length = end != nullptr ? (size_t) (end - (bytes + start)) : size - start;
        at = start + length + 1;
        // A zero-terminated copy: decoding malformed UTF-8 never reads past the terminator.
        const std::string text (bytes + start, length);
        return juce::String::fromUTF8 (text.c_str());
    }

    std::unique_ptr<juce::AudioPluginInstance> create (const juce::PluginDescription& description)
    {
        return formatManager.createPluginInstance (description, kTrialSampleRate, kTrialBlockSize, ignoredError);
    }

    // A band's steps with the plug-in. One that cannot be created (JUCE refuses an LV2 plug-in
    // that needs a host feature it lacks) stops here: a band refuses it with JUCE's reason.
    void runInBand (const juce::PluginDescription& description)
    {
        auto instance = create (description);
        if (instance == nullptr)
            return;
        juce::Thread::sleep (kTrialSettleMs);  // JUCE's LV2 prepareToPlay destroys this instance

        osv::ChannelPlan plan;
        const int channels = osv::fitToBand (*instance, 2, plan).isEmpty() ? 2
                             : osv::fitToBand (*instance, 1, plan).isEmpty() ? 1 : 0;
        if (channels == 0)
            return;  // refused by either band, and destroyed as a band that refuses it destroys it

        osv::Host host;
        host.factory = [this] (const juce::PluginDescription& d) { return create (d); };
        host.prepare (kTrialSampleRate, kTrialBlockSize, channels, false);
        juce::String error;
        if (! host.load (0, 0, std::move (instance), error))
            return;

        juce::AudioBuffer<float> band (2, kTrialBlockSize), dry (2, kTrialBlockSize);
        for (int block = 0; block < kTrialBlocks; ++block)
        {
            band.clear();
            host.pickUp();
            host.runBand (0, band.getArrayOfWritePointers(), dry.getArrayOfWritePointers(), channels,
                          kTrialBlockSize, 1.0f, nullptr);
        }

        for (auto* hosted : { host.slots[0][0].instance.get(), host.slots[0][0].twin.get() })
            if (hosted != nullptr)
                hosted->releaseResources();

        juce::Thread::sleep (kTrialSettleMs);
        host.releaseAll();
    }

    void serve (const juce::MemoryBlock& request)
    {
        if (juce::SystemStats::getEnvironmentVariable (kHangSwitch, {}).isNotEmpty())
            for (;;)
                juce::Thread::sleep (kHangStepMs);

        size_t at = 0;
        const auto formatName = takeText (request, at);
        const auto file = takeText (request, at);

        juce::OwnedArray<juce::PluginDescription> found;

        for (int i = 0; i < formatManager.getNumFormats(); ++i)
            if (auto* format = formatManager.getFormat (i); format->getName() == formatName)
                format->findAllTypesForFile (found, file);

        for (auto* description : found)
            runInBand (*description);

        juce::XmlElement list ("LIST");

        for (auto* description : found)
            list.addChildElement (description->createXml().release());

        juce::MemoryOutputStream text (kReplyInitialBytes);
        list.writeTo (text);
        sendMessageToCoordinator (juce::MemoryBlock (text.getData(), text.getDataSize()));
    }
};
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceSystem;

    auto worker = std::make_unique<Worker>();
    worker->formatManager.addFormat (new juce::VST3PluginFormat());
    worker->formatManager.addFormat (new osv::Lv2Format());

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (! worker->initialiseFromCommandLine (arguments.joinIntoString (" "), kCommandLineId, kConnectionTimeoutMs))
    {
        worker.reset();
        return 1;
    }

    juce::MessageManager::getInstance()->runDispatchLoop();

    // Nobody asks the loop to return; if it ever does, disconnecting on the way out is no loss.
    worker->loopEnded.store (true);
    return 0;
}
