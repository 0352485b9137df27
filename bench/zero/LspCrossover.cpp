/*
 * Loads an LV2 crossover through lilv, wires its ports to memory owned here and runs it block by
 * block. Opening finds the plug-in, hands it the host features, connects audio, control and atom
 * ports by index, then looks up the needed ports by symbol to write the settings and cuts. Control
 * values reach the plug-in through the connected addresses, and band outputs and latency are read
 * back the same way. Running, reading a band or asking for the latency needs a successful open
 * first, because that is what creates the port storage.
 */
#include "LspCrossover.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace osvbench
{
namespace
{
constexpr size_t kAtomCapacity = 200 * 1024;  // above the 179200 bytes its UI output port asks for

// The settings that make it a 5-band LR4 split doing no display work; every other control port
// keeps its default (unity gains, no solo, mute, phase invert or band delay).
struct Setting
{
    const char* symbol;
    float value;
};
// Each symbol listed here must exist on the plug-in, since open treats a missing one as a failure.
// Four splits on and three off leave five bands.
constexpr Setting kFixedSettings[] = {
    { "enabled", 1.0f },
    { "flt", 0.0f }, { "crv", 0.0f },                        // filter curves for the graph
    { "ife_l", 0.0f }, { "ofe_l", 0.0f },                    // input and output analysers
    { "ife_r", 0.0f }, { "ofe_r", 0.0f },
    { "frs_1", 1.0f }, { "frs_2", 1.0f }, { "frs_3", 1.0f }, { "frs_4", 1.0f },  // 1 = LR4 (24 dB/oct)
    { "frs_5", 0.0f }, { "frs_6", 0.0f }, { "frs_7", 0.0f },                   // 0 = split off
};

// Two-way URI table behind the LV2 map and unmap features. An id is the URI's position in names
// plus one, so the first URI gets 1 and 0 stays free, which LV2 reserves for "no URID". Mapping a
// URI again returns its first id.
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> names;

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<UridMap*> (handle);
        auto found = self.ids.find (uri);
        if (found != self.ids.end())
            return found->second;
        self.names.emplace_back (uri);
        const auto id = (LV2_URID) self.names.size();
        self.ids.emplace (uri, id);
        return id;
    }

    static const char* unmap (LV2_URID_Unmap_Handle handle, LV2_URID id)
    {
        auto& self = *static_cast<UridMap*> (handle);
        return id >= 1 && id <= self.names.size() ? self.names[id - 1].c_str() : nullptr;
    }
};
} // namespace

// Memory the plug-in is given pointers into. Its features point at its own members, so it must
// stay at one address, which the unique_ptr ensures, and it must outlive the instance connected to
// it.
struct LspCrossover::Ports
{
    UridMap urids;
    LV2_URID_Map mapFeature { &urids, &UridMap::map };
    LV2_URID_Unmap unmapFeature { &urids, &UridMap::unmap };
    int32_t blockLength = 0;
    float rate = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Feature features[5] {};
    const LV2_Feature* featureList[6] {};

    std::vector<float> controls;                    // one value per port index (control ports only)
    std::vector<std::vector<float>> audio;          // one buffer per port index (audio ports only)
    int inputs[2] { -1, -1 };
    // Port indices by band, then channel: 0 is left, 1 is right.
    int bands[kBands][2] {};
    int latencyPort = -1;
    int atomIn = -1, atomOut = -1;
    std::vector<uint8_t> atomInBuffer, atomOutBuffer;
    LV2_URID sequenceType = 0, chunkType = 0;

    // Needed before every run: a plug-in replaces the output atom's size with the size of what it
    // wrote, which would otherwise pass for the room available in the next cycle.
    void resetAtoms() noexcept
    {
        // An empty input sequence, and an output buffer whose size says how much room it has.
        auto* in = reinterpret_cast<LV2_Atom_Sequence*> (atomInBuffer.data());
        // An atom's size leaves out its own header, so a sequence without events is exactly one
        // body long.
        in->atom.size = sizeof (LV2_Atom_Sequence_Body);
        in->atom.type = sequenceType;
        in->body.unit = 0;
        in->body.pad = 0;
        auto* out = reinterpret_cast<LV2_Atom*> (atomOutBuffer.data());
        // With 204800 bytes of buffer and an 8-byte atom header, this announces 204792.
        out->size = (uint32_t) (atomOutBuffer.size() - sizeof (LV2_Atom));
        out->type = chunkType;
    }
};

// Defined here, where Ports is a complete type, as the unique_ptr member requires.
LspCrossover::LspCrossover() = default;

LspCrossover::~LspCrossover()
{
    // The instance goes before the world it came from. The ports member is destroyed only after
    // this body, so the connected buffers outlast the instance.
    if (instance != nullptr)
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
    if (world != nullptr)
        lilv_world_free (world);
}

bool LspCrossover::open (double sampleRate, int maximumBlock, const double* cuts, std::string& error)
{
    // The scan of installed bundles is done once and kept for later opens.
    if (world == nullptr)
    {
        world = lilv_world_new();
        lilv_world_load_all (world);
    }
    // An earlier instance has to go before ports is replaced below, because it still points into
    // the old buffers.
    if (instance != nullptr)
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
        instance = nullptr;
    }

    LilvNode* uri = lilv_new_uri (world, kUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    lilv_node_free (uri);
    if (plugin == nullptr)
    {
        error = std::string (kUri) + " is not installed (Debian package lsp-plugins-lv2)";
        return false;
    }

    // lilv allocates the parsed path, so it is copied and then released with lilv_free.
    if (char* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (plugin)), nullptr))
    {
        binaryPath = path;
        lilv_free (path);
    }

    ports = std::make_unique<Ports>();
    auto& p = *ports;
    auto map = [&p] (const char* u) { return UridMap::map (&p.urids, u); };
    p.blockLength = maximumBlock;
    p.rate = (float) sampleRate;
    const LV2_URID intType = map (LV2_ATOM__Int), floatType = map (LV2_ATOM__Float);
    p.sequenceType = map (LV2_ATOM__Sequence);
    p.chunkType = map (LV2_ATOM__Chunk);
    // Options carry addresses, not values, which is why the block length and rate live in Ports.
    // The entry with key 0 and a null value ends the list. The features take data() below, so the
    // vector must not grow after that.
    p.options = {
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &p.blockLength },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &p.blockLength },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &p.blockLength },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (float), floatType, &p.rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    p.features[0] = { LV2_URID__map, &p.mapFeature };
    p.features[1] = { LV2_URID__unmap, &p.unmapFeature };
    p.features[2] = { LV2_OPTIONS__options, p.options.data() };
    p.features[3] = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    p.features[4] = { LV2_CORE__hardRTCapable, nullptr };
    for (int i = 0; i < 5; ++i)
        p.featureList[i] = &p.features[i];
    // LV2 finds the end of the feature list by this null pointer.
    p.featureList[5] = nullptr;

    instance = lilv_plugin_instantiate (plugin, sampleRate, p.featureList);
    if (instance == nullptr)
    {
        error = "lilv could not instantiate " + std::string (kUri);
        return false;
    }

    const uint32_t count = lilv_plugin_get_num_ports (plugin);
    std::vector<float> defaults (count, 0.0f);
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
    // All storage gets its full size before the loop connects it: growing these vectors later
    // would move memory the plug-in already points to.
    p.controls.assign (count, 0.0f);
    p.audio.resize (count);
    p.atomInBuffer.assign (kAtomCapacity, 0);
    p.atomOutBuffer.assign (kAtomCapacity, 0);

    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);

    std::map<std::string, uint32_t> bySymbol;
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
        bySymbol[symbol] = i;
        const bool isInput = lilv_port_is_a (plugin, port, inputClass);
        if (lilv_port_is_a (plugin, port, audioClass))
        {
            // Input ports get a silent buffer here as well, which holds until run points them at
            // the caller's audio.
            p.audio[i].assign ((size_t) maximumBlock, 0.0f);
            lilv_instance_connect_port (instance, i, p.audio[i].data());
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            // lilv reports NaN for a port without a default; 0 takes its place.
            p.controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
            lilv_instance_connect_port (instance, i, &p.controls[i]);
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            auto& buffer = isInput ? p.atomInBuffer : p.atomOutBuffer;
            (isInput ? p.atomIn : p.atomOut) = (int) i;
            lilv_instance_connect_port (instance, i, buffer.data());
        }
        else
        {
            // A port of a kind that cannot be connected here ends the loop, but the class nodes
            // are still freed before open returns false.
            error = "unknown kind of port " + symbol;
            ok = false;
        }
    }
    lilv_node_free (audioClass);
    lilv_node_free (controlClass);
    lilv_node_free (inputClass);
    lilv_node_free (atomClass);
    if (! ok)
        return false;

    // Turns a symbol into a port index. A miss returns -1 and clears ok instead of leaving open,
    // so one check after all the lookups is enough; error then names the last symbol missed.
    auto index = [&] (const std::string& symbol) -> int {
        auto found = bySymbol.find (symbol);
        if (found == bySymbol.end())
        {
            error = "no port " + symbol + " on " + kUri;
            ok = false;
            return -1;
        }
        return (int) found->second;
    };

    // The ports are already connected, so storing into controls is all it takes to replace a
    // default.
    for (const auto& s : kFixedSettings)
        if (const int i = index (s.symbol); i >= 0)
            p.controls[(size_t) i] = s.value;
    // Four cuts separate five bands: with 200, 2500, 8000 and 16000 Hz, sf_1 gets 200 and sf_4
    // gets 16000.
    for (int j = 0; j < kBands - 1; ++j)
        if (const int i = index ("sf_" + std::to_string (j + 1)); i >= 0)
            p.controls[(size_t) i] = (float) cuts[j];
    p.inputs[0] = index ("in_l");
    p.inputs[1] = index ("in_r");
    for (int b = 0; b < kBands; ++b)
    {
        p.bands[b][0] = index ("band" + std::to_string (b) + "l");
        p.bands[b][1] = index ("band" + std::to_string (b) + "r");
    }
    p.latencyPort = index ("out_latency");
    if (! ok)
        return false;

    p.resetAtoms();
    // Activation comes last, once ports are connected and the settings are in place.
    lilv_instance_activate (instance);
    return true;
}

void LspCrossover::run (const float* left, const float* right, int numSamples) noexcept
{
    // As a host does every cycle: the inputs are connected where the audio already is.
    auto& p = *ports;
    // The cast is only for the connect call, which takes a non-const pointer for inputs and
    // outputs alike. The plug-in keeps these addresses after run returns, until the next run
    // replaces them.
    lilv_instance_connect_port (instance, (uint32_t) p.inputs[0], const_cast<float*> (left));
    lilv_instance_connect_port (instance, (uint32_t) p.inputs[1], const_cast<float*> (right));
    p.resetAtoms();
    lilv_instance_run (instance, (uint32_t) numSamples);
}

const float* LspCrossover::band (int b, int channel) const noexcept
{
    return ports->audio[(size_t) ports->bands[b][channel]].data();
}

// Reads the control port the plug-in writes while running, so before the first run this is still
// the port's default.
int LspCrossover::reportedLatency() const noexcept
{
    return ports->latencyPort >= 0 ? (int) ports->controls[(size_t) ports->latencyPort] : 0;
}
} // namespace osvbench
