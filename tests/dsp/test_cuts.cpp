/*
 * Checks the two functions that keep a list of crossover cuts usable: ordenarCortes, which clamps
 * and spaces a list in place around an anchor, and derivarCortes, which builds the list for a new
 * band count from the old cuts and an optional remembered list. Tables pin worked results to 1e-3,
 * and a pseudo-random run tests the rules themselves. Both groups hand their non-empty results to
 * expectOrdered, so range and spacing are judged alike.
 */
#include "dsp/Cuts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct OrderCase
{
    const char* what;
    std::vector<double> cuts;
    int anchor;
    std::vector<double> expected;
};

void expectOrdered (const double* cuts, int count)
{
    for (int i = 0; i < count; ++i)
    {
        EXPECT_GE (cuts[i], osv::kLowestCut - 1e-9);
        EXPECT_LE (cuts[i], osv::kHighestCut + 1e-9);
        if (i > 0)
            EXPECT_GE (cuts[i] / cuts[i - 1], osv::kMinimumSpacing - 1e-12);
    }
}
} // namespace

TEST (OrdenarCortes, KeepsTheAnchorAndPushesNeighboursHalfAnOctaveAway)
{
    // The spacing factor is the square root of 2: 1100 / 1.41421 gives 777.817 and 1100 * 1.41421
    // gives 1555.635. With 19000 as anchor the cut above would need 26870, so it stops at 20000
    // and the anchor itself yields to 20000 / 1.41421 = 14142.136.
    const std::vector<OrderCase> cases {
        { "neighbours of a middle anchor move", { 1000, 1100, 1200 }, 1, { 777.817, 1100, 1555.635 } },
        { "nothing below anchor 0, the rest pushed up", { 25, 26, 27, 28 }, 0, { 25, 35.355, 50, 70.711 } },
        { "the top fix clamps to 20 kHz and pushes down", { 19000, 19500 }, 0, { 14142.136, 20000 } },
        { "values outside the range are clamped", { 5, 30000 }, 0, { 20, 20000 } },
        { "a negative anchor means the first cut", { 1000, 1000 }, -3, { 1000, 1414.214 } },
        { "an anchor past the end means the last cut", { 1000, 1000 }, 9, { 707.107, 1000 } },
        { "the bottom fix lifts everything", { 20, 20, 20, 20 }, 3, { 20, 28.284, 40, 56.569 } },
        { "already ordered lists stay", { 200, 2500, 8000, 16000 }, 0, { 200, 2500, 8000, 16000 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto cuts = c.cuts;
        osv::ordenarCortes (cuts.data(), (int) cuts.size(), c.anchor);
        for (size_t i = 0; i < cuts.size(); ++i)
            EXPECT_NEAR (cuts[i], c.expected[i], 1e-3) << "cut " << i;
        expectOrdered (cuts.data(), (int) cuts.size());
    }
}

TEST (OrdenarCortes, AnyInputEndsOrderedInRangeAndSpaced)
{
    // Deterministic pseudo-random lists, every anchor, every count.
    unsigned state = 12345;
    // Unsigned arithmetic wraps, so the sequence repeats identically in each run. The shift leaves
    // 24 bits, and dividing by 2^24 gives a value from 0 to just below 1, which keeps the anchor
    // below count.
    auto next = [&] { state = state * 1664525u + 1013904223u; return (state >> 8) / double (1 << 24); };
    for (int trial = 0; trial < 2000; ++trial)
    {
        const int count = 1 + trial % 4;
        double cuts[4];
        for (int i = 0; i < count; ++i)
            cuts[i] = std::pow (10.0, 1.0 + next() * 3.6);  // 10 Hz .. 40 kHz
        const int anchor = (int) (next() * count);
        // Taken before the call, because ordenarCortes overwrites the list.
        const double kept = std::clamp (cuts[anchor], osv::kLowestCut, osv::kHighestCut);
        osv::ordenarCortes (cuts, count, anchor);
        expectOrdered (cuts, count);
        // The anchor only moves when the range forces it: then it sits at a spacing limit.
        if (std::abs (cuts[anchor] - kept) > 1e-9)
        {
            // The highest place that leaves room for the cuts above, and below it the lowest place
            // that leaves room for those beneath. For anchor 3 of 4 the latter is 20 * 1.41421^3 =
            // 56.569.
            const double fromTop = osv::kHighestCut / std::pow (osv::kMinimumSpacing, count - 1 - anchor);
            const double fromBottom = osv::kLowestCut * std::pow (osv::kMinimumSpacing, anchor);
            EXPECT_TRUE (std::abs (cuts[anchor] - fromTop) < 1e-6 || std::abs (cuts[anchor] - fromBottom) < 1e-6);
        }
    }
}

TEST (OrdenarCortes, CountZeroDoesNothing)
{
    // 5 Hz lies below the permitted range, so a clamp applied despite the zero count would change
    // it.
    double cuts[1] = { 5.0 };
    osv::ordenarCortes (cuts, 0, 0);
    EXPECT_EQ (cuts[0], 5.0);
}

TEST (DerivarCortes, DerivesFromTheOldCutsAndTheRememberedList)
{
    struct Case
    {
        const char* what;
        std::vector<double> old;
        int oldBands, newBands;
        std::vector<double> remembered;  // empty = none
        std::vector<double> expected;
    };
    // A new cut goes to the geometric mean of the widest gap by ratio, with 20 and 20000 as outer
    // ends. From 200 and 2500 the ratios are 10, 12.5 and 8, so sqrt (200 * 2500) = 707.107 comes
    // first; then 20 to 200 is widest and gives 63.246.
    const std::vector<Case> cases {
        { "3 to 4, nothing remembered: widest gap between the two", { 200, 2500, 8000, 16000 }, 3, 4, {},
          { 200, 707.107, 2500 } },
        { "3 to 5, nothing remembered: each cut in the widest gap of its moment", { 200, 2500, 8000, 16000 }, 3, 5, {},
          { 63.246, 200, 707.107, 2500 } },
        { "4 to 2 keeps the lowest cut", { 200, 900, 5000, 16000 }, 4, 2, {}, { 200 } },
        { "2 to 4 restores remembered upper cuts that fit", { 200, 900, 5000, 16000 }, 2, 4,
          { 200, 900, 5000, 0 }, { 200, 900, 5000 } },
        { "a remembered cut too close to the one below is replaced", { 800, 0, 0, 0 }, 2, 3,
          { 200, 900, 0, 0 }, { 126.491, 800 } },
        { "a remembered cut without room above it is replaced", { 200, 0, 0, 0 }, 2, 4,
          { 200, 19000, 19500, 0 }, { 200, 2000, 19500 } },
        { "band counts are clamped", { 1000, 2000, 4000, 8000 }, 9, 1, {}, { 1000 } },
        { "one old band keeps the first cut only", { 1000, 3000, 0, 0 }, 1, 3, {}, { 141.421, 1000 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // -1 is out of range, so a cut left unwritten fails the checks.
        double out[4] = { -1, -1, -1, -1 };
        osv::derivarCortes (c.old.data(), c.oldBands, c.newBands,
                            c.remembered.empty() ? nullptr : c.remembered.data(), out);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR (out[i], c.expected[i], 1e-3) << "cut " << i;
        expectOrdered (out, (int) c.expected.size());
    }
}
