/*
 * Parses the embedded SVG text as XML into a new drawable owned by the caller, and paints such a
 * drawable into the largest centred square of an area.
 */
#include "appearance/Emblem.h"

#include <BinaryData.h>

namespace ui
{
std::unique_ptr<juce::Drawable> emblema()
{
    const auto svg = juce::String::fromUTF8 (BinaryData::emblema_pequeno_svg, BinaryData::emblema_pequeno_svgSize);
    if (const auto xml = juce::parseXML (svg))
        return juce::Drawable::createFromSVG (*xml);
    return nullptr;
}

void drawEmblem (juce::Graphics& g, const juce::Drawable* emblem, juce::Rectangle<float> area)
{
    if (emblem == nullptr || area.isEmpty())
        return;

    // The shorter side decides: a 200 x 56 strip gives a 56 x 56 square with 72 left free on
    // either side.
    const auto side = juce::jmin (area.getWidth(), area.getHeight());
    emblem->drawWithin (g, area.withSizeKeepingCentre (side, side), juce::RectanglePlacement::centred, 1.0f);
}
} // namespace ui
