#include "RenderOptions.h"

namespace osv::render
{
juce::File defaultPluginBundle()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".vst3")
        .getChildFile ("OSKAVERA.vst3");
}

namespace
{
bool isWholeNumber (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() <= 9;
}
} // namespace

bool parseRenderOptions (const juce::StringArray& args, RenderOptions& options, juce::String& error)
{
    options = RenderOptions{};
    options.plugin = defaultPluginBundle();
    options.output = juce::File::getCurrentWorkingDirectory().getChildFile ("oskavera-render.wav");

    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];
        juce::String value;
        bool hasInlineValue = false;

        // Both "--block 256" and "--block=256" are accepted.
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            value = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        auto takeValue = [&] (juce::String& out) -> bool
        {
            if (hasInlineValue)
            {
                out = value;
                return true;
            }

            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return false;
            }

            out = args[++i];
            return true;
        };

        auto takesNoValue = [&]() -> bool
        {
            if (! hasInlineValue)
                return true;

            error = arg + " takes no value";
            return false;
        };

        if (arg == "--help" || arg == "-h")
        {
            if (! takesNoValue())
                return false;
            options.help = true;
        }
        else if (arg == "--list")
        {
            if (! takesNoValue())
                return false;
            options.list = true;
        }
        else if (arg == "--compensate")
        {
            if (! takesNoValue())
                return false;
            options.compensate = true;
        }
        else if (arg == "--plugin" || arg == "--in" || arg == "--out")
        {
            juce::String path;
            if (! takeValue (path))
                return false;

            if (path.isEmpty())
            {
                error = arg + " needs a path";
                return false;
            }

            auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);

            if (arg == "--plugin")
            {
                options.plugin = file;
                options.pluginGiven = true;
            }
            else if (arg == "--in")
            {
                options.input = file;
            }
            else
            {
                options.output = file;
            }
        }
        else if (arg == "--set")
        {
            juce::String assignment;
            if (! takeValue (assignment))
                return false;

            auto identifier = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
            auto text = assignment.fromFirstOccurrenceOf ("=", false, false).trim();

            if (! assignment.containsChar ('=') || identifier.isEmpty() || text.isEmpty())
            {
                error = "--set needs IDENTIFIER=VALUE, got \"" + assignment + "\"";
                return false;
            }

            options.assignments.emplace_back (identifier, text);
        }
        else if (arg == "--block")
        {
            juce::String text;
            if (! takeValue (text))
                return false;

            if (! isWholeNumber (text) || text.getIntValue() < 1 || text.getIntValue() > kMaxBlockSize)
            {
                error = "--block needs a whole number of samples from 1 to " + juce::String (kMaxBlockSize)
                        + ", got \"" + text + "\"";
                return false;
            }

            options.blockSize = text.getIntValue();
        }
        else if (arg == "--bits")
        {
            juce::String text;
            if (! takeValue (text))
                return false;

            if (text != "16" && text != "24" && text != "32")
            {
                error = "--bits takes 16, 24 or 32 (32 is floating point), got \"" + text + "\"";
                return false;
            }

            options.bits = text.getIntValue();
        }
        else
        {
            error = "unknown option \"" + args[i] + "\"";
            return false;
        }
    }

    return true;
}

juce::String renderUsage()
{
    return "Usage: oskavera-render [options]\n"
           "Renders audio through the OSKAVERA VST3 plug-in (or another VST3), hosted as a DAW hosts it.\n"
           "\n"
           "  --plugin PATH     VST3 bundle to load (default: ~/.vst3/OSKAVERA.vst3)\n"
           "  --in FILE         audio file to process, mono or stereo, at its own sample rate\n"
           "                    (default: 5.5 s of noise and a 20 Hz-20 kHz sweep, 48 kHz stereo)\n"
           "  --out FILE        WAV file to write (default: oskavera-render.wav in this folder)\n"
           "  --set ID=VALUE    set a parameter by identifier in its own units, e.g. cut1=120, cut2=2k,\n"
           "                    level2=-3, bands=4 (choice text), mode=1 (choice index), solo0=on;\n"
           "                    may be repeated\n"
           "  --block N         host block size in samples (default 512)\n"
           "  --compensate      remove the reported latency so that the output lines up with the input\n"
           "  --bits 16|24|32   sample format of the output (32 is float; default: as the input,\n"
           "                    32-bit float for the default signal)\n"
           "  --list            print every parameter (identifier, name, value) and exit\n"
           "  --help            print this text\n";
}
} // namespace osv::render
