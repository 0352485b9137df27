/*
 * Turns a band's position into one of five roles through a fixed table, and a role into a name or
 * colour. Out-of-range input is clamped rather than reported. Callers need bandRole first, since
 * band index and role agree throughout only with five bands.
 */
#include "vocabulary/BandRoles.h"

#include "appearance/Palette.h"
#include "prefs/Prefs.h"

namespace osv
{
namespace
{
// Rows: band counts 2 … 5; columns: bands 0 … 4 (entries past the band count are never used).
constexpr int roles[4][kRoleCount] = {
    { 0, 4, 0, 0, 0 },
    { 0, 2, 4, 0, 0 },
    { 0, 1, 3, 4, 0 },
    { 0, 1, 2, 3, 4 },
};

constexpr const char* kNamesEs[kRoleCount] { "BAJOS", "MEDIOS BAJOS", "MEDIOS", "MEDIOS ALTOS", "ALTOS" };
constexpr const char* kNamesEn[kRoleCount] { "LOWS", "LOW MIDS", "MIDS", "HIGH MIDS", "HIGHS" };

constexpr juce::uint32 kLowMids = 0xffd59a86;
constexpr juce::uint32 kHighMids = 0xffa99ad6;
constexpr juce::uint32 kHighsBuiltIn = 0xff8aa9c4;  // the built-in palette has no colour for it

int clampRole (int role) noexcept
{
    return juce::jlimit (0, kRoleCount - 1, role);
}
} // namespace

int bandRole (int bandCount, int band) noexcept
{
    // Three bands select row 1, where band 1 has role 2; a count of 0 or 1 uses the two-band row.
    const int row = juce::jlimit (2, 5, bandCount) - 2;
    return roles[row][juce::jlimit (0, kRoleCount - 1, band)];
}

juce::String roleName (int role)
{
    const int r = clampRole (role);
    return tr (kNamesEs[r], kNamesEn[r]);
}

juce::Colour roleColour (int role)
{
    switch (clampRole (role))
    {
        case 0: return ui::sand;
        case 1: return juce::Colour (kLowMids);
        case 2: return ui::accent;
        case 3: return juce::Colour (kHighMids);
        // After the clamp, only role 4 gets here.
        default: return ui::tema::puesto().isNotEmpty() ? ui::second : juce::Colour (kHighsBuiltIn);
    }
}
} // namespace osv
