// A stand-in for the scanner program that speaks the same protocol but answers from the request
// alone, so the library's side can be tested on replies the real program never sends. It loads
// nothing. Chosen per test through the environment, which the started program inherits:
//   OSV_FAKE_SCANNER_MODE  "describe" (default): "LIST" with one plug-in named after the file;
//                          "otherRoot": the same under a root named "REPLY"; "notXml": plain text;
//                          "empty": an empty "LIST"; "product": a plug-in that is OSKAVERA itself.
//   OSV_FAKE_SCANNER_LOG   a file to which "<process id> <path>" is appended for every request.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
constexpr int kConnectionTimeoutMs = 8000;

class FakeWorker final : public juce::ChildProcessWorker
{
public:
    void handleMessageFromCoordinator (const juce::MemoryBlock& block) override
    {
        const auto* bytes = static_cast<const char*> (block.getData());
        const auto formatName = juce::String::fromUTF8 (bytes);
        const auto path = juce::String::fromUTF8 (bytes + formatName.getNumBytesAsUTF8() + 1);
        const auto mode = juce::SystemStats::getEnvironmentVariable ("OSV_FAKE_SCANNER_MODE", "describe");
        const auto log = juce::SystemStats::getEnvironmentVariable ("OSV_FAKE_SCANNER_LOG", {});

        if (log.isNotEmpty())
            juce::File (log).appendText (juce::String ((int) ::getpid()) + " " + path + "\n");

        if (mode == "notXml")
            return send ("this is not XML");

        juce::XmlElement root (mode == "otherRoot" ? "REPLY" : "LIST");

        if (mode != "empty")
        {
            const juce::File file (path);
            juce::PluginDescription description;
            description.name = mode == "product" ? "OSKAVERA" : file.getFileNameWithoutExtension();
            description.descriptiveName = description.name;
            description.pluginFormatName = formatName;
            description.category = "Fx";
            description.manufacturerName = mode == "product" ? "Vallecorinto" : "Osv Fake";
            description.version = "1.0.0";
            description.fileOrIdentifier = path;
            description.uniqueId = path.hashCode();
            description.lastFileModTime = file.getLastModificationTime();
            description.lastInfoUpdateTime = juce::Time::getCurrentTime();
            description.numInputChannels = 2;
            description.numOutputChannels = 2;
            root.addChildElement (description.createXml().release());
        }

        send (root.toString());
    }

    void handleConnectionLost() override { std::_Exit (1); }

private:
    void send (const juce::String& text)
    {
        sendMessageToCoordinator (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }
};
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceSystem;
    FakeWorker worker;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (argv[i]);

    if (! worker.initialiseFromCommandLine (arguments.joinIntoString (" "), "oskaverascan", kConnectionTimeoutMs))
        return 1;

    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
