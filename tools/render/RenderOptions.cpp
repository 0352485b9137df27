/*
 * Reads the argument list in one pass from left to right and stops at the first malformed
 * argument. Compound values such as a slot request or a slot parameter are split by the helpers
 * above the parser, which also hold band and slot to the session grid. Files are only named here,
 * not looked up. For single-valued options the last one given wins, while slot requests and
 * assignments pile up in order. After a failure the options hold whatever was read before the
 * error, so the return value must be checked first.
 */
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
    // Nine digits at most keeps the value within a 32-bit int (999999999 fits), so getIntValue
    // cannot overflow. A sign is not a digit, so negative numbers are refused here too.
    return text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() <= 9;
}

// "BAND:SLOT" (already known to be two whole numbers joined by a colon) into indices, checked against the grid.
bool readCell (const juce::String& option, const juce::String& cell, int& band, int& slot, juce::String& error)
{
    auto bandText = cell.upToFirstOccurrenceOf (":", false, false);
    auto slotText = cell.fromFirstOccurrenceOf (":", false, false);
    band = bandText.getIntValue();
    slot = slotText.getIntValue();

    // Only the upper bounds need checking, since a text made of digits cannot be negative. Both
    // outputs are already assigned by now, so after a failure they hold the refused numbers.
    if (band >= kSessionBands)
    {
        error = option + " band must be 0 to " + juce::String (kSessionBands - 1) + ", got " + bandText;
        return false;
    }

    if (slot >= kSessionSlots)
    {
        error = option + " slot must be 0 to " + juce::String (kSessionSlots - 1) + ", got " + slotText;
        return false;
    }

    return true;
}

bool isCell (const juce::String& text)
{
    // The split is at the first colon: "1:2:3" leaves "2:3" as the second part, which is not all
    // digits and fails. Without a colon the second part is empty and fails as well.
    return isWholeNumber (text.upToFirstOccurrenceOf (":", false, false))
        && isWholeNumber (text.fromFirstOccurrenceOf (":", false, false));
}

// An absolute URI: a scheme (a letter, then letters, digits, "+", "-" or "."), a colon and something after it.
// LV2 plug-ins are named by such URIs; anything else cannot name one.
bool isAbsoluteUri (const juce::String& text)
{
    static const juce::String kSchemeCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";
    const auto scheme = text.upToFirstOccurrenceOf (":", false, false);
    const auto rest = text.fromFirstOccurrenceOf (":", false, false);

    return text.containsChar (':') && scheme.isNotEmpty() && juce::CharacterFunctions::isLetter (scheme[0])
        && scheme.containsOnly (kSchemeCharacters) && rest.isNotEmpty()
        && ! text.containsAnyOf (" \t\r\n<>\"{}|\\^`");
}

// BAND:SLOT=PATH.vst3[:NAME] or BAND:SLOT=lv2:URI. The path ends at its ".vst3", so it may hold colons itself.
bool readSlotRequest (const juce::String& text, SlotRequest& request, juce::String& error)
{
    static const juce::String kSuffix = ".vst3";
    static const juce::String kLv2Prefix = "lv2:";
    const juce::String syntax = "--slot needs BAND:SLOT=PATH.vst3[:NAME] or BAND:SLOT=lv2:URI, got \"" + text + "\"";

    // Only the first "=" separates, so a path or URI may contain further ones.
    auto cell = text.upToFirstOccurrenceOf ("=", false, false).trim();
    auto target = text.fromFirstOccurrenceOf ("=", false, false).trim();

    if (! text.containsChar ('=') || ! isCell (cell) || target.isEmpty())
    {
        error = syntax;
        return false;
    }

    // Relies on isCell having passed above: readCell converts the digits without checking their
    // form.
    if (! readCell ("--slot", cell, request.band, request.slot, error))
        return false;

    // Tested before the path rules, in any letter case, so a target that starts with this prefix
    // is always read as a URI. The bundle and class name then stay empty.
    if (target.startsWithIgnoreCase (kLv2Prefix))
    {
        request.lv2Uri = target.substring (kLv2Prefix.length()).trim();

        if (! isAbsoluteUri (request.lv2Uri))
        {
            error = syntax + " (an LV2 plug-in is named by its URI, such as http://example.org/plugins/eq)";
            return false;
        }

        return true;
    }

    auto path = target;
    // The last match is used so that a folder named like a bundle can sit inside the path. For
    // "a.vst3:Eq" the match is at 1: the path is characters 0 to 5, "a.vst3", and the class name
    // starts at 7, "Eq". Lower case serves the search only; the pieces are cut from the text as
    // typed.
    const auto nameAt = target.toLowerCase().lastIndexOf (kSuffix + ":");

    if (nameAt >= 0)
    {
        path = target.substring (0, nameAt + kSuffix.length());
        request.className = target.substring (nameAt + kSuffix.length() + 1).trim();

        // A trailing colon is an error and does not fall back to the first class, which is what an
        // empty name means to the reader of the request.
        if (request.className.isEmpty())
        {
            error = "--slot has no class name after \"" + path + ":\"";
            return false;
        }
    }

    // A bundle completed by the shell ends in a slash.
    while (path.length() > 1 && path.endsWithChar ('/'))
        path = path.dropLastCharacters (1);

    // Checked after the trailing slashes are gone, otherwise "Eq.vst3/" would be refused.
    if (! path.endsWithIgnoreCase (kSuffix))
    {
        error = syntax + " (the path is a .vst3 bundle)";
        return false;
    }

    // An absolute path is taken as it stands; a relative one is resolved against the working
    // directory.
    request.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    return true;
}
} // namespace

juce::String ParameterAssignment::shownAs() const
{
    return isForSlot() ? juce::String (band) + ":" + juce::String (slot) + ":" + identifier : identifier;
}

bool parseRenderOptions (const juce::StringArray& args, RenderOptions& options, juce::String& error)
{
    // Clears whatever the caller's object held before, then sets the defaults that need a path.
    // pluginGiven stays false, so the default bundle can be told from the same path given
    // explicitly.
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
            // Cut at the first "=" only: "--set=cut1=120" becomes the option "--set" with the
            // value "cut1=120".
            value = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        // Fetches the option's value from either form. In the separate form it advances the loop
        // index, so the value is not read again as an option; it must therefore be called once per
        // option. The next argument is accepted even when it starts with a dash.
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

        // Refuses "--list=yes", and also "--list=", instead of dropping the value silently.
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
            // Parsing goes on after this, so a malformed argument later in the line still makes
            // the whole call fail.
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
        else if (arg == "--plugin" || arg == "--in" || arg == "--out" || arg == "--state" || arg == "--save-state")
        {
            juce::String path;
            if (! takeValue (path))
                return false;

            // Reached by "--in=" or an empty argument. An empty path would otherwise resolve to
            // the working directory itself.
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
            else if (arg == "--state")
            {
                options.stateFile = file;
            }
            else if (arg == "--save-state")
            {
                options.saveStateFile = file;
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

            // The value starts after the first "=" and may contain more of them. Trimming both
            // sides lets a quoted "cut1 = 120" work.
            auto identifier = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
            auto text = assignment.fromFirstOccurrenceOf ("=", false, false).trim();

            if (! assignment.containsChar ('=') || identifier.isEmpty() || text.isEmpty())
            {
                error = "--set needs IDENTIFIER=VALUE, got \"" + assignment + "\"";
                return false;
            }

            ParameterAssignment parsed;
            parsed.text = text;
            parsed.identifier = identifier;

            // BAND:SLOT:ID addresses the plug-in in that OSKAVERA slot; the id itself may hold colons.
            auto bandText = identifier.upToFirstOccurrenceOf (":", false, false);
            auto rest = identifier.fromFirstOccurrenceOf (":", false, false);
            auto slotText = rest.upToFirstOccurrenceOf (":", false, false);

            // "0:1:Gain" gives band 0, slot 1 and identifier "Gain". Two colons with whole numbers
            // before each are required; otherwise, as with "1:2" or "a:b:c", the text stays one
            // identifier and the band stays -1, meaning the rendered plug-in.
            if (rest.containsChar (':') && isWholeNumber (bandText) && isWholeNumber (slotText))
            {
                parsed.identifier = rest.fromFirstOccurrenceOf (":", false, false).trim();

                if (parsed.identifier.isEmpty())
                {
                    error = "--set needs BAND:SLOT:IDENTIFIER=VALUE, got \"" + assignment + "\"";
                    return false;
                }

                // The two numbers are joined again so that this option shares the grid check and
                // wording of the slot option.
                if (! readCell ("--set", bandText + ":" + slotText, parsed.band, parsed.slot, error))
                    return false;
            }

            options.assignments.push_back (parsed);
        }
        else if (arg == "--slot")
        {
            juce::String text;
            if (! takeValue (text))
                return false;

            SlotRequest request;
            // Starts from a fresh request, so an empty URI reliably marks it as VST3.
            if (! readSlotRequest (text, request, error))
                return false;

            options.slots.push_back (request);
        }
        else if (arg == "--block")
        {
            juce::String text;
            if (! takeValue (text))
                return false;

            // The digit test comes first because getIntValue reads leading digits and would take
            // "256x" as 256. The limit itself is accepted: 65536 passes, 65537 does not.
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

            // Compared as text, so "024" or "24bit" is refused. Without this option bits stays 0,
            // which keeps the input's format.
            if (text != "16" && text != "24" && text != "32")
            {
                error = "--bits takes 16, 24 or 32 (32 is floating point), got \"" + text + "\"";
                return false;
            }

            options.bits = text.getIntValue();
        }
        else
        {
            // Quotes the argument as typed, including any "=value" part that was cut from arg. The
            // index still points at it because no value was taken on this branch.
            error = "unknown option \"" + args[i] + "\"";
            return false;
        }
    }

    return true;
}

juce::String renderUsage()
{
    // The ranges and defaults in this text (bands 0-4, slots 0-7, block 512) are written out by
    // hand, so a change to the constants has to be repeated here.
    return "Usage: oskavera-render [options]\n"
           "Renders audio through the OSKAVERA VST3 plug-in (or another VST3), hosted as a DAW hosts it.\n"
           "\n"
           "  --plugin PATH     VST3 bundle to load (default: ~/.vst3/OSKAVERA.vst3)\n"
           "  --in FILE         audio file to process, mono or stereo, at its own sample rate; a file\n"
           "                    shorter than its header says is rendered as far as it goes\n"
           "                    (default: 5.5 s of noise and a 20 Hz-20 kHz sweep, 48 kHz stereo)\n"
           "  --out FILE        WAV file to write (default: oskavera-render.wav in this folder)\n"
           "  --set ID=VALUE    set a parameter by identifier in its own units, e.g. cut1=120, cut2=2k,\n"
           "                    cut2=2 kHz, level2=-3, bands=4 (choice text), mode=1 (choice index, taken\n"
           "                    where no choice is named by a number), solo0=on; may be repeated\n"
           "  --set B:S:ID=VALUE\n"
           "                    set a parameter of the plug-in in OSKAVERA's band B, slot S, by its name\n"
           "                    or VST3 id, e.g. 0:0:Gain=1.5; an LV2 plug-in's by port symbol or name, in\n"
           "                    the port's own numbers, e.g. 1:0:f_0=1k, \"1:0:Filter type 0=Bell\"\n"
           "  --slot B:S=PATH.vst3[:NAME]\n"
           "                    put a VST3 plug-in into OSKAVERA's band B (0-4), slot S (0-7): the bundle's\n"
           "                    class NAME, or its first class; may be repeated. A plug-in that cannot be\n"
           "                    loaded is reported and kept as a placeholder, and the render goes on\n"
           "  --slot B:S=lv2:URI\n"
           "                    the same with the LV2 plug-in of that URI, found in LV2_PATH (default:\n"
           "                    ~/.lv2, /usr/lib/lv2, /usr/local/lib/lv2, /usr/lib/x86_64-linux-gnu/lv2)\n"
           "  --state FILE      start from a state saved with --save-state (OSKAVERA's own XML: parameters,\n"
           "                    bands and their plug-ins; at most 64 MB); --slot and --set apply on top of it\n"
           "  --save-state FILE write OSKAVERA's state after rendering, as XML, for a later --state\n"
           "  --block N         host block size in samples (default 512)\n"
           "  --compensate      remove the reported latency so that the output lines up with the input\n"
           "  --bits 16|24|32   sample format of the output (32 is float; default: as the input,\n"
           "                    32-bit float for the default signal)\n"
           "  --list            print every parameter (identifier, name, value) and exit\n"
           "  --help            print this text\n";
}
} // namespace osv::render
