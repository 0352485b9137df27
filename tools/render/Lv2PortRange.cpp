/*
 * Answers range queries from one lilv world that world() fills on the first call and later calls
 * share. Each query goes from URI to plug-in, from symbol to port, then to the port's two limits,
 * and ends with false where a step finds nothing. Nodes made for a query are freed within it; the
 * plug-in and port belong to the world.
 */
#include "Lv2PortRange.h"

#include "library/Lv2Format.h"

#include <lilv/lilv.h>

#include <memory>

namespace osv::render
{
namespace
{
// One world with every plug-in of the search path loaded; it lives as long as the program.
LilvWorld* world()
{
    static const std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> loaded ([]
    {
        auto* w = lilv_world_new();
        const auto folders = osv::Lv2Format::standardFolders();
        juce::StringArray paths;
        for (int i = 0; i < folders.getNumPaths(); ++i)
            paths.add (folders[i].getFullPathName());
        auto* joined = lilv_new_string (w, paths.joinIntoString (":").toRawUTF8());
        // Must precede lilv_world_load_all, which searches the folders named here.
        lilv_world_set_option (w, LILV_OPTION_LV2_PATH, joined);
        lilv_node_free (joined);
        lilv_world_load_all (w);
        return w;
    }(), &lilv_world_free);
    return loaded.get();
}
} // namespace

bool lv2PortRange (const juce::String& uri, const juce::String& symbol, PortRange& range)
{
    auto* w = world();
    auto* uriNode = lilv_new_uri (w, uri.toRawUTF8());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (w), uriNode);
    lilv_node_free (uriNode);
    if (plugin == nullptr)
        return false;

    auto* symbolNode = lilv_new_string (w, symbol.toRawUTF8());
    const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbolNode);
    lilv_node_free (symbolNode);
    if (port == nullptr)
        return false;

    LilvNode* minimum = nullptr;
    LilvNode* maximum = nullptr;
    lilv_port_get_range (plugin, port, nullptr, &minimum, &maximum);
    // A limit the port does not state stays null; that or a non-numeric one counts as no range.
    auto isNumber = [] (const LilvNode* node) { return node != nullptr && (lilv_node_is_float (node) || lilv_node_is_int (node)); };
    const bool found = isNumber (minimum) && isNumber (maximum);
    if (found)
    {
        range.minimum = lilv_node_as_float (minimum);
        range.maximum = lilv_node_as_float (maximum);
    }
    lilv_node_free (minimum);
    lilv_node_free (maximum);
    // Equal or reversed limits are refused, so a caller can divide by the span. The range is
    // already written by then and counts only with true.
    return found && range.maximum > range.minimum;
}
} // namespace osv::render
