/*
 * Holds the shared palette and copies it in or out as an array through one table of pointers, so
 * both directions use the same role order. Setting the colours leaves the generation counter
 * alone; the caller has to raise it afterwards.
 */
#include "appearance/Palette.h"

namespace ui
{
juce::Colour bg { kTurquesa[0] }, panel { kTurquesa[1] }, panel2 { kTurquesa[2] }, accent { kTurquesa[3] },
    sand { kTurquesa[4] }, text { kTurquesa[5] }, textDim { kTurquesa[6] }, second { kTurquesa[7] };
const juce::Colour warn { kWarn };

// This order must match kTurquesa and kRoleIds, or colours would land on the wrong roles.
std::array<juce::Colour*, 8> roles() noexcept
{
    return { &bg, &panel, &panel2, &accent, &sand, &text, &textDim, &second };
}

void setPalette (const std::array<juce::Colour, 8>& colours) noexcept
{
    const auto globals = roles();
    for (size_t i = 0; i < globals.size(); ++i)
        *globals[i] = colours[i];
}

std::array<juce::Colour, 8> currentPalette() noexcept
{
    std::array<juce::Colour, 8> colours;
    const auto globals = roles();
    for (size_t i = 0; i < globals.size(); ++i)
        colours[i] = *globals[i];
    return colours;
}

namespace tema
{
std::atomic<int>& generacion() noexcept
{
    // Built on the first call, so it is ready whenever it is asked for.
    static std::atomic<int> g { 0 };
    return g;
}

juce::String& puesto()
{
    static juce::String f;
    return f;
}
} // namespace tema

juce::Font bold (float height)
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, juce::Font::bold);
}
} // namespace ui
