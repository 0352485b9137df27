// osv_screenshots: one picture of OSKAVERA's editor as a user sees it in a DAW. Writes the per-user
// files (preferences with the language and the theme, a custom theme file, the plug-in list) into
// the home it is given, loads the built OSKAVERA.vst3 through JUCE's VST3 hosting, restores a
// 5-band session with LSP's LV2 plug-ins (Debian's lsp-plugins-lv2) in a few slots, as a user's
// session holds them, plays a test signal through it from an audio
// thread of its own, opens the editor in a desktop window and grabs that window from the X screen.
//
//   osv_screenshots --home DIR --lang en|es [--theme] [--linear] --out FILE.png [--plugin OSKAVERA.vst3]
//
// --theme applies a custom theme written for the picture (else the built-in one), --linear puts the
// crossovers in linear phase (else zero latency); the bundle defaults to the one of this build.
// DIR becomes HOME (and the XDG folders) before anything reads them; it should be a fresh folder.
// Needs an X display with no window manager (scripts/screenshots.sh starts Xvfb), xwd and
// ImageMagick's /usr/bin/convert.

#include "appearance/Palette.h"
#include "prefs/Prefs.h"
#include "appearance/Themes.h"
#include "library/ListFile.h"
#include "library/Lv2Format.h"
#include "support/TestSupport.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBands = 5;
const juce::Point<int> kOrigin (40, 30);  // where the window goes on the screen
constexpr int kPlayMilliseconds = 2500;   // the spectrum rises and settles in about a second
constexpr int kSettleMilliseconds = 300;  // restore: plug-ins created, chains published, latency reported

// The plug-ins the session holds (LSP's LV2 plug-ins, by the last part of their URI), and in which
// band and slot.
struct Placed
{
    const char* plugin;
    int band, slot;
};
constexpr const char* kLspUris = "http://lsp-plug.in/plugins/lv2/";
constexpr Placed kSession[] { { "compressor_stereo", 0, 0 },        { "para_equalizer_x16_stereo", 0, 1 },
                              { "gate_stereo", 1, 0 },              { "para_equalizer_x16_stereo", 2, 0 },
                              { "dyna_processor_stereo", 2, 1 },    { "compressor_stereo", 3, 0 },
                              { "graph_equalizer_x16_stereo", 3, 1 }, { "limiter_stereo", 4, 0 } };
// Crossovers that spread the five bands evenly over the plot.
constexpr float kCuts[] { 120.0f, 700.0f, 3000.0f, 9000.0f };

// The custom theme of the Spanish picture, in role order (fondo, panel, placa, acento, destacado,
// texto, rotulos, secundario).
constexpr const char* kThemeName = "\xc3\x81mbar nocturno";
constexpr const char* kThemeFile = "Ambar nocturno";
constexpr std::array<juce::uint32, 8> kThemeColours { 0xff17120f, 0xff221a15, 0xff30251e, 0xffe8a33d,
                                                      0xfff0d3a0, 0xfff3ebdf, 0xff9c8b7c, 0xffd0735a };

void setHome (const juce::String& dir)
{
    for (const char* sub : { ".config", ".local/share", ".cache", "Documents" })
        juce::File (dir).getChildFile (sub).createDirectory();
    ::setenv ("HOME", dir.toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", (dir + "/.config").toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", (dir + "/.local/share").toRawUTF8(), 1);
    ::setenv ("XDG_CACHE_HOME", (dir + "/.cache").toRawUTF8(), 1);
    ::setenv ("XDG_DOCUMENTS_DIR", (dir + "/Documents").toRawUTF8(), 1);
}

// An LSP plug-in's description as a scan finds it, read from the system's LV2 data.
bool describe (const char* name, juce::PluginDescription& description)
{
    static osv::Lv2Format format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::String (kLspUris) + name);
    if (found.isEmpty())
    {
        std::fprintf (stderr, "no LV2 plug-in %s%s (install lsp-plugins-lv2)\n", kLspUris, name);
        return false;
    }
    description = *found.getFirst();
    return true;
}

// The preferences, the theme file and the plug-in list, as the plug-in reads them at load time. With
// a plug-in list that is not empty the welcome view stays closed.
bool writeUserFiles (bool english, bool customTheme, const juce::Array<juce::PluginDescription>& known)
{
    auto prefs = osv::prefs().open();
    prefs->setValue ("lang", english ? 1 : 0);
    prefs->setValue ("tips", 1);
    juce::String themeFile;
    if (customTheme)
    {
        juce::XmlElement theme ("VCTEMA");
        theme.setAttribute ("nombre", juce::String::fromUTF8 (kThemeName));
        for (size_t i = 0; i < kThemeColours.size(); ++i)
            theme.setAttribute (fam::tema::kRoleIds[i], fam::tema::hexColour (juce::Colour (kThemeColours[i])));
        const auto file = fam::tema::carpeta().getChildFile (juce::String (kThemeFile) + fam::tema::kExtension);
        if (! file.getParentDirectory().createDirectory() || ! theme.writeTo (file) || ! fam::tema::carga (file).valido)
        {
            std::fprintf (stderr, "cannot write the theme %s\n", file.getFullPathName().toRawUTF8());
            return false;
        }
        themeFile = file.getFileName();
    }
    prefs->setValue ("temaPropio", themeFile);
    if (! prefs->saveIfNeeded())
    {
        std::fprintf (stderr, "cannot write %s\n", prefs->getFile().getFullPathName().toRawUTF8());
        return false;
    }

    juce::KnownPluginList list;
    for (const auto& description : known)
        list.addType (description);
    const auto listFile = prefs->getFile().getSiblingFile (osv::ListFile::kFileName);
    if (! osv::ListFile::write (*osv::ListFile::createXml (list, {}, {}), listFile))
    {
        std::fprintf (stderr, "cannot write %s\n", listFile.getFullPathName().toRawUTF8());
        return false;
    }
    return true;
}

// The session: OSKAVERA's own saved state with 5 bands, spread crossovers and the plug-ins placed,
// in the form the plug-in writes it (BANDS / BAND / SLOT / PLUGIN with the plug-in's state).
bool restoreSession (juce::AudioPluginInstance& plugin, bool linearPhase, const juce::StringArray& names,
                     const juce::Array<juce::PluginDescription>& descriptions)
{
    juce::MemoryBlock saved;
    plugin.getStateInformation (saved);
    auto xml = osvtest::unwrapHostedState (saved);
    if (xml == nullptr)
    {
        std::fprintf (stderr, "OSKAVERA's state could not be read\n");
        return false;
    }
    for (auto* p : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = p->getStringAttribute ("id");
        if (id == "bands")
            p->setAttribute ("value", kBands - 2);
        else if (id == "mode")
            p->setAttribute ("value", linearPhase ? 1 : 0);
        else if (id.startsWith ("cut"))
            p->setAttribute ("value", kCuts[id.getTrailingIntValue() - 1]);
    }
    if (auto* old = xml->getChildByName ("BANDS"))
        xml->removeChildElement (old, true);
    auto* bands = xml->createNewChildElement ("BANDS");
    for (int b = 0; b < kBands; ++b)
    {
        auto* band = bands->createNewChildElement ("BAND");
        band->setAttribute ("index", b);
        for (const auto& placed : kSession)
        {
            if (placed.band != b)
                continue;
            auto* slot = band->createNewChildElement ("SLOT");
            slot->setAttribute ("index", placed.slot);
            slot->setAttribute ("on", 1);
            auto description = descriptions[names.indexOf (placed.plugin)].createXml();
            description->setAttribute ("state", juce::String());
            slot->addChildElement (description.release());
        }
    }
    const auto block = osvtest::wrapForHostedState (*xml);
    plugin.setStateInformation (block.getData(), (int) block.getSize());
    osvtest::pumpMessages (kSettleMilliseconds);
    return true;
}

// Pink noise and a few tones, a curve with some shape on the spectrum, played through the plug-in in
// real time from a thread of its own, as a DAW's audio thread does.
class Player : public juce::Thread
{
public:
    Player (juce::AudioPluginInstance& p, int channelCount) : juce::Thread ("screenshot audio"), plugin (p), channels (channelCount) {}
    ~Player() override { stopThread (2000); }

    void run() override
    {
        juce::AudioBuffer<float> buffer (channels, kBlock);
        juce::MidiBuffer midi;
        auto next = juce::Time::getMillisecondCounterHiRes();
        while (! threadShouldExit())
        {
            for (int i = 0; i < kBlock; ++i)
            {
                const float value = nextSample();
                for (int c = 0; c < channels; ++c)
                    buffer.setSample (c, i, value);
            }
            plugin.processBlock (buffer, midi);
            midi.clear();
            next += 1000.0 * kBlock / kRate;
            const auto wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0.0)
                juce::Thread::sleep ((int) wait);
        }
    }

private:
    float nextSample() noexcept
    {
        // Paul Kellet's economy pink filter over white noise, then shaped roughly like a mix: more
        // weight below 200 Hz, a gentle fall above 6 kHz.
        const float white = random.nextFloat() * 2.0f - 1.0f;
        pink[0] = 0.99765f * pink[0] + white * 0.0990460f;
        pink[1] = 0.96300f * pink[1] + white * 0.2965164f;
        pink[2] = 0.57000f * pink[2] + white * 1.0526913f;
        const float noise = pink[0] + pink[1] + pink[2] + white * 0.1848f;
        lows += kLowsCoefficient * (noise - lows);
        shaped += kHighsCoefficient * (noise + 2.0f * lows - shaped);
        float value = 0.04f * shaped;
        for (const auto& tone : kTones)
            value += tone.gain * (float) std::sin (2.0 * juce::MathConstants<double>::pi * tone.hz * (double) sample / kRate);
        ++sample;
        return value;
    }

    struct Tone
    {
        double hz;
        float gain;
    };
    static constexpr Tone kTones[] { { 55.0, 0.12f }, { 110.0, 0.05f }, { 440.0, 0.025f }, { 1760.0, 0.012f }, { 5000.0, 0.006f } };
    // One-pole low-passes: 1 - e^(-2π fc / rate), at 200 Hz and 6 kHz.
    static constexpr float kLowsCoefficient = 0.0258f, kHighsCoefficient = 0.5442f;

    juce::AudioPluginInstance& plugin;
    const int channels;
    juce::Random random { 2024 };
    float pink[3] {}, lows = 0.0f, shaped = 0.0f;
    juce::int64 sample = 0;
};

// The X screen, cropped to `area`, as a PNG.
bool grab (const juce::Rectangle<int>& area, const juce::File& out)
{
    const auto xwd = out.getSiblingFile (out.getFileNameWithoutExtension() + ".xwd");
    const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", ":0");
    const auto capture = "xwd -root -silent -display " + display + " -out " + xwd.getFullPathName().quoted();
    // /usr/bin/convert: ImageMagick's own (another convert may come first on the PATH).
    const auto crop = "/usr/bin/convert " + ("xwd:" + xwd.getFullPathName()).quoted() + " -crop "
                      + juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+"
                      + juce::String (area.getX()) + "+" + juce::String (area.getY()) + " +repage "
                      + out.getFullPathName().quoted();
    const bool ok = std::system (capture.toRawUTF8()) == 0 && std::system (crop.toRawUTF8()) == 0;
    xwd.deleteFile();
    if (! ok)
        std::fprintf (stderr, "grabbing the screen failed: %s; %s\n", capture.toRawUTF8(), crop.toRawUTF8());
    return ok;
}

// True when the picture's header, in a spot where nothing is drawn on it, shows the panel colour:
// neither dimmed by the plug-in manager's welcome view nor in another theme's colours.
bool showsPanel (const juce::File& picture, juce::Colour panel)
{
    const auto image = juce::ImageFileFormat::loadFrom (picture);
    if (! image.isValid())
        return false;
    const auto seen = image.getPixelAt (480, 2);
    const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= 2; };
    return near (seen.getRed(), panel.getRed()) && near (seen.getGreen(), panel.getGreen())
        && near (seen.getBlue(), panel.getBlue());
}

int usage (const char* program)
{
    std::fprintf (stderr, "usage: %s --home DIR --lang en|es [--theme] [--linear] --out FILE.png [--plugin OSKAVERA.vst3]\n", program);
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    juce::String home, language, out, bundle = OSV_PLUGIN_BUNDLE;
    bool customTheme = false, linearPhase = false;
    for (int i = 1; i < argc; ++i)
    {
        const auto hasValue = i + 1 < argc;
        if (std::strcmp (argv[i], "--home") == 0 && hasValue)
            home = argv[++i];
        else if (std::strcmp (argv[i], "--lang") == 0 && hasValue)
            language = argv[++i];
        else if (std::strcmp (argv[i], "--out") == 0 && hasValue)
            out = argv[++i];
        else if (std::strcmp (argv[i], "--plugin") == 0 && hasValue)
            bundle = argv[++i];
        else if (std::strcmp (argv[i], "--theme") == 0)
            customTheme = true;
        else if (std::strcmp (argv[i], "--linear") == 0)
            linearPhase = true;
        else
            return usage (argv[0]);
    }
    if (home.isEmpty() || out.isEmpty() || (language != "en" && language != "es"))
        return usage (argv[0]);
    if (! juce::File::isAbsolutePath (home))
        home = juce::File::getCurrentWorkingDirectory().getChildFile (home).getFullPathName();
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (out);
    setHome (home);

    osvtest::initialiseJuce();
    if (! osvtest::installXErrorHandler())
    {
        std::fprintf (stderr, "libX11 not found\n");
        return 1;
    }
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::fprintf (stderr, "no X display: run under xvfb-run (scripts/screenshots.sh does)\n");
        return 1;
    }

    juce::StringArray names;
    juce::Array<juce::PluginDescription> descriptions;
    for (const auto& placed : kSession)
    {
        if (names.contains (placed.plugin))
            continue;
        juce::PluginDescription description;
        if (! describe (placed.plugin, description))
            return 1;
        names.add (placed.plugin);
        descriptions.add (description);
    }
    if (! writeUserFiles (language == "en", customTheme, descriptions))
        return 1;

    juce::String error;
    auto plugin = osvtest::loadPlugin (juce::File (bundle), kRate, kBlock, &error);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "cannot load %s: %s\n", bundle.toRawUTF8(), error.toRawUTF8());
        return 1;
    }
    plugin->enableAllBuses();
    plugin->prepareToPlay (kRate, kBlock);
    if (! restoreSession (*plugin, linearPhase, names, descriptions))
        return 1;

    int status = 0;
    {
        Player player (*plugin, juce::jmax (1, plugin->getTotalNumOutputChannels()));
        player.startThread();

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        if (editor == nullptr)
        {
            std::fprintf (stderr, "OSKAVERA made no editor\n");
            return 1;
        }
        editor->setTopLeftPosition (kOrigin);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        // The pointer away from the window, so that no hover or tip shows in the picture.
        const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (screen.getBottomRight().toFloat() - juce::Point<float> (2.0f, 2.0f));
        osvtest::pumpMessages (kPlayMilliseconds);

        const auto area = editor->getScreenBounds();
        std::printf ("%s: %s, editor %d x %d\n", output.getFullPathName().toRawUTF8(), language.toRawUTF8(),
                     area.getWidth(), area.getHeight());
        if (! grab (area, output))
            status = 1;
        else if (! showsPanel (output, juce::Colour (customTheme ? kThemeColours[1] : ui::kTurquesa[1])))
        {
            std::fprintf (stderr, "%s: the header is not in the theme's panel colour (welcome view over it, or the "
                                  "theme not applied)\n", output.getFullPathName().toRawUTF8());
            status = 1;
        }

        editor.reset();
        osvtest::pumpMessages (100);
        player.stopThread (2000);
    }
    plugin->releaseResources();
    plugin.reset();
    osvtest::pumpMessages (100);
    return status;
}
