#pragma once
// The maker's small emblem: a square SVG in one colour, embedded in the binary as
// BinaryData::emblema_pequeno_svg. Callers parse it once and keep the drawable; message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ui
{
// The emblem's only colour, as its SVG sets it on the root element.
inline constexpr juce::uint32 kEmblemColour = 0xffd7b579;

// The embedded emblem parsed into a new drawable (128 x 128 units), or nullptr if it does not parse.
std::unique_ptr<juce::Drawable> emblema();

// Draws the emblem centred in `area`, as large as fits with its square shape kept. Paints nothing
// for a null drawable.
void drawEmblem (juce::Graphics& g, const juce::Drawable* emblem, juce::Rectangle<float> area);
} // namespace ui
