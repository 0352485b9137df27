#pragma once
// The role of a band by the number of bands in use (LOWS, LOW MIDS, MIDS, HIGH MIDS, HIGHS), with
// the role's name in the language of the moment and its colour. Colours come from the palette at
// each call, so callers look them up when they paint and a theme change shows at the next repaint.
// Message thread.

#include <juce_graphics/juce_graphics.h>

namespace osv
{
inline constexpr int kRoleCount = 5;

// Role index 0 … 4 of `band` (clamped to 0 … 4) among `bandCount` bands (clamped to 2 … 5). The
// lowest band is always LOWS and the highest used one HIGHS; the middles fill in between.
int bandRole (int bandCount, int band) noexcept;

// "BAJOS" / "LOWS" … "ALTOS" / "HIGHS"; a role outside 0 … 4 is clamped.
juce::String roleName (int role);

// The band colour of a role: LOWS ui::sand, MIDS ui::accent, HIGHS ui::second while a custom theme
// is applied (else a fixed blue); the two in-between roles are fixed. A role outside 0 … 4 is clamped.
juce::Colour roleColour (int role);
} // namespace osv
