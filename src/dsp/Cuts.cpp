/*
 * Keeps crossover cuts ordered and spaced, and works out new ones when the band count changes.
 * ordenarCortes pushes the neighbours away from an anchor cut, then corrects whatever ran past
 * either end. derivarCortes orders the cuts it carries over before filling in the rest, since the
 * fill loop measures gaps against an ascending list.
 */
#include "dsp/Cuts.h"

#include <algorithm>
#include <cmath>

namespace osv
{
namespace
{
void pushUp (double* cuts, int from, int count) noexcept
{
    for (int i = from + 1; i < count; ++i)
        cuts[i] = std::max (cuts[i], cuts[i - 1] * kMinimumSpacing);
}

void pushDown (double* cuts, int from) noexcept
{
    for (int i = from - 1; i >= 0; --i)
        cuts[i] = std::min (cuts[i], cuts[i + 1] / kMinimumSpacing);
}
} // namespace

double ordenarCortes (double* cuts, int count, int anchor) noexcept
{
    if (count <= 0)
        return 0.0;

    anchor = std::clamp (anchor, 0, count - 1);

    for (int i = 0; i < count; ++i)
        cuts[i] = std::clamp (cuts[i], kLowestCut, kHighestCut);

    pushUp (cuts, anchor, count);
    pushDown (cuts, anchor);

    // The upward push can overshoot, so the top cut is pinned and the others yield downwards, even
    // the anchor: 15000 and 16000 with anchor 0 become about 14142 and 20000.
    if (cuts[count - 1] > kHighestCut)
    {
        cuts[count - 1] = kHighestCut;
        pushDown (cuts, count - 1);
    }
    if (cuts[0] < kLowestCut)
    {
        cuts[0] = kLowestCut;
        pushUp (cuts, 0, count);
    }
    return cuts[anchor];
}

void derivarCortes (const double* oldCuts, int oldBands, int newBands,
                    const double* remembered, double* out) noexcept
{
    const int nb = std::clamp (newBands, kMinBands, kMaxBands);
    const int nc = nb - 1;
    int inPlace = 0;

    if (oldBands <= 1)
    {
        out[0] = oldCuts[0];
        ordenarCortes (out, 1, 0);
        inPlace = 1;
    }
    else
    {
        const int ob = std::min (oldBands, kMaxBands);
        // Fewer bands keep the lowest cuts; an equal count leaves the fill loop nothing to do.
        if (nb < ob)
        {
            std::copy (oldCuts, oldCuts + nc, out);
            ordenarCortes (out, nc, 0);
            return;
        }
        inPlace = ob - 1;
        std::copy (oldCuts, oldCuts + inPlace, out);
        ordenarCortes (out, inPlace, 0);
    }

    for (int i = inPlace; i < nc; ++i)
    {
        if (remembered != nullptr)
        {
            const double f = remembered[i];
            // The cuts still to come must fit above it, half an octave apart, below 20 kHz.
            const double room = std::pow (kMinimumSpacing, nb - 2 - i);
            if (f >= out[i - 1] * kMinimumSpacing && f * room <= kHighestCut)
            {
                out[i] = f;
                continue;
            }
        }

        // The widest gap (in octaves) between 20 Hz, the cuts in place and 20 kHz gets a new cut
        // at its geometric centre; the first of equally wide gaps wins.
        int widest = 0;
        double widestOctaves = -1.0;
        // Gap j ends at cut j, the last one at 20 kHz. A single cut at 200 leaves 3.32 and 6.64
        // octaves, so the new cut is sqrt(200 * 20000) = 2000.
        for (int j = 0; j <= i; ++j)
        {
            const double lo = j == 0 ? kLowestCut : out[j - 1];
            const double hi = j == i ? kHighestCut : out[j];
            const double octaves = std::log2 (hi / lo);
            if (octaves > widestOctaves)
            {
                widestOctaves = octaves;
                widest = j;
            }
        }
        const double lo = widest == 0 ? kLowestCut : out[widest - 1];
        const double hi = widest == i ? kHighestCut : out[widest];
        // Moves from the top down so no cut is overwritten before it is copied.
        for (int k = i; k > widest; --k)
            out[k] = out[k - 1];
        out[widest] = std::sqrt (lo * hi);
    }
}
} // namespace osv
