// The range of an LV2 plug-in's control port as its data gives it (lv2:minimum, lv2:maximum), for values typed as
// numbers where JUCE's LV2 hosting shows only labels. Reads the plug-in data of the renderer's LV2 search path
// once, on first use. Main (message) thread.
#pragma once

#include <juce_core/juce_core.h>

namespace osv::render
{
struct PortRange
{
    double minimum = 0.0;
    double maximum = 1.0;
};

// False when no plug-in with this URI, or no control port with this symbol, or no range, is found.
bool lv2PortRange (const juce::String& uri, const juce::String& symbol, PortRange& range);
} // namespace osv::render
