#pragma once
// The palette every window paints from: eight themable colours and the fixed warning colour, process
// wide and shared by all instances, plus the counter by which open editors learn that it changed and
// the bold font of every bold text. Message thread only; the counter is atomic so that any
// instance's timer can compare it without a lock. Components read the colours each time they paint.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>

namespace ui
{
// The built-in theme ("Turquesa"), in role order: fondo, panel, placa, acento, destacado, texto,
// rotulos, secundario.
inline constexpr std::array<juce::uint32, 8> kTurquesa { 0xff0c1112, 0xff131a1b, 0xff1f2a2b, 0xff3cc8b4,
                                                         0xffd9c9a3, 0xffe9e4d8, 0xff82908f, 0xff82908f };
inline constexpr juce::uint32 kWarn = 0xffff6a4d;

// The palette, set to kTurquesa during static initialisation; written only by the theme operations,
// always all eight together (then the generation counter goes up).
extern juce::Colour bg, panel, panel2, accent, sand, text, textDim, second;
extern const juce::Colour warn;

// The eight themable globals in role order, for code that walks the roles.
std::array<juce::Colour*, 8> roles() noexcept;

// Writes all eight themable colours (role order) without telling anyone.
void setPalette (const std::array<juce::Colour, 8>& colours) noexcept;
// The eight themable colours as they are now, in role order.
std::array<juce::Colour, 8> currentPalette() noexcept;

namespace tema
{
// Goes up by one after every change of the palette; editors compare it on each timer tick.
std::atomic<int>& generacion() noexcept;

// The file name (with extension) of the custom theme last applied in this process; empty while the
// built-in palette is in use.
juce::String& puesto();
} // namespace tema

// The default sans-serif typeface, style "Bold", `height` pixels high.
juce::Font bold (float height);
} // namespace ui

namespace fam::tema
{
// Role ids (theme files), Spanish and English names, in role order.
inline constexpr const char* kRoleIds[8] { "fondo", "panel", "placa", "acento", "destacado", "texto", "rotulos", "secundario" };
inline constexpr const char* kRoleEs[8] { "Fondo", "Panel", "Placas", "Acento", "Destacado", "Texto", "R\xc3\xb3tulos", "Secundario" };
inline constexpr const char* kRoleEn[8] { "Background", "Panel", "Plates", "Accent", "Highlight", "Text", "Labels", "Secondary" };
} // namespace fam::tema
