/*
 * Prepares a processor for measuring and saves a painted image for inspection. fillSlots hands its
 * failure reason back in `error` for the caller to report, while writePng prints its own outcome.
 */
#include "RigSetUp.h"

#include <cstdio>

namespace osvbench
{
void setParameter (OskaveraAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    // The host-side setter takes a normalised value, hence the conversion; `id` must name an
    // existing parameter.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

bool fillSlots (OskaveraAudioProcessor& processor, int bands, int slots, const std::string& name,
                const MakeInstance& make, std::string& error)
{
    for (int b = 0; b < bands; ++b)
        for (int slot = 0; slot < slots; ++slot)
        {
            juce::String message;
            auto instance = make (message);
            // Ownership of the instance moves into the host here, and `message` serves both steps.
            // A failure leaves the slots filled so far loaded.
            if (instance == nullptr || ! processor.host.load (b, slot, std::move (instance), message))
            {
                error = "cannot load " + name + ": " + message.toStdString();
                return false;
            }
        }
    return true;
}

bool writePng (const juce::Image& image, const char* dir, const juce::String& fileName)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (dir).getChildFile (fileName);
    file.getParentDirectory().createDirectory();
    // FileOutputStream continues at the end of an existing file, so an older image has to go
    // first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }
    std::printf ("%s\n", file.getFullPathName().toRawUTF8());
    return true;
}
} // namespace osvbench
