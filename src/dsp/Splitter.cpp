#include "dsp/Splitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace osv
{
void Splitter::prepare (double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate;
    settled = false;  // the coefficients belong to the old rate
    alpha = std::exp (-double (kUpdateInterval) / (kGlideSeconds * sampleRate));
    reset();
}

void Splitter::reset() noexcept
{
    filters = Filters {};
    snap = true;
    countdown = 0;
}

void Splitter::setCuts (const double* cuts, int bands) noexcept
{
    bands = std::clamp (bands, kMinBands, kMaxBands);
    const bool snapNow = snap || bands != bandCount;
    bandCount = bands;

    for (int j = 0; j < bandCount - 1; ++j)
    {
        if (! std::isfinite (cuts[j]))
            continue;  // keeps its present target: a non-finite cut would poison the filters for good
        const double target = std::log2 (std::clamp (cuts[j], kLowestCut, kHighestCut));
        if (target != targetPositions[j])
            settled = false;
        targetPositions[j] = target;
        if (snapNow)
            currentPositions[j] = targetPositions[j];
    }
    if (snapNow)
    {
        snap = false;
        actualizar();
        settled = true;
    }
}

void Splitter::actualizar() noexcept
{
    constexpr double pi = 3.14159265358979323846;
    const double highest = kHighestFilterRatio * sampleRate;
    for (int j = 0; j < bandCount - 1; ++j)
    {
        const double fc = std::clamp (std::exp2 (currentPositions[j]), kLowestFilterHz, highest);
        auto& c = coefficients[j];
        c.g = std::tan (pi * fc / sampleRate);
        c.k = kDamping;
        c.a1 = 1.0 / (1.0 + c.g * (c.g + c.k));
    }
}

void Splitter::glide() noexcept
{
    if (settled)
        return;
    bool arrived = true;
    for (int j = 0; j < bandCount - 1; ++j)
    {
        currentPositions[j] = targetPositions[j] + (currentPositions[j] - targetPositions[j]) * alpha;
        arrived = arrived && currentPositions[j] == targetPositions[j];
    }
    actualizar();
    settled = arrived;
}

double Splitter::getCurrentCut (int index) const noexcept { return std::exp2 (currentPositions[index]); }
double Splitter::getTargetCut (int index) const noexcept { return std::exp2 (targetPositions[index]); }

// Every helper below is inlined, so the 32-byte vectors never cross a call, and GCC's warning that
// their calling convention differs with and without AVX does not apply. GCC reports it at the end
// of the file, after the templates are instantiated, so it stays off for the whole file.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
// Two lanes are one stage's two channels; four lanes are two stages that share coefficients.
// Element-wise IEEE arithmetic, so every lane computes exactly what the scalar formulas give.
using Vec2 = double __attribute__ ((vector_size (16)));
using Vec4 = double __attribute__ ((vector_size (32)));
using Float2 = float __attribute__ ((vector_size (8)));
using Float4 = float __attribute__ ((vector_size (16)));

[[gnu::always_inline]] inline Vec2 splat2 (double v) noexcept { return Vec2 { v, v }; }
[[gnu::always_inline]] inline Vec4 splat4 (double v) noexcept { return Vec4 { v, v, v, v }; }
[[gnu::always_inline]] inline Vec2 lowHalf (const Vec4& v) noexcept { return __builtin_shufflevector (v, v, 0, 1); }
[[gnu::always_inline]] inline Vec4 join (Vec2 low, Vec2 high) noexcept
{
    return __builtin_shufflevector (low, high, 0, 1, 2, 3);
}
// The low half of `low` and the high half of `high`.
[[gnu::always_inline]] inline Vec4 blend (const Vec4& low, const Vec4& high) noexcept
{
    return __builtin_shufflevector (low, high, 0, 1, 6, 7);
}
// The high halves of both, side by side.
[[gnu::always_inline]] inline Vec4 highHalves (const Vec4& low, const Vec4& high) noexcept
{
    return __builtin_shufflevector (low, high, 2, 3, 6, 7);
}

template <typename V>
[[gnu::always_inline]] inline V loadLanes (const double* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof (V));
    return v;
}

template <typename V>
[[gnu::always_inline]] inline void storeLanes (double* p, const V& v) noexcept
{
    std::memcpy (p, &v, sizeof (V));
}

// One trapezoidal state-variable step on every lane.
template <typename V>
[[gnu::always_inline]] inline void tick (const V& x, const V& g, const V& a1, const V& two, V& s1, V& s2,
                                        V& lp, V& bp) noexcept
{
    bp = a1 * (s1 + g * (x - s2));
    lp = s2 + g * bp;
    s1 = two * bp - s1;
    s2 = two * lp - s2;
}

template <int Channels>
[[gnu::always_inline]] inline void writeBand (float* const* band, int i, Vec2 v) noexcept
{
    const Float2 f = __builtin_convertvector (v, Float2);
    band[0][i] = f[0];
    if constexpr (Channels == 2)
        band[1][i] = f[1];
}

// Two bands held side by side, converted together.
template <int Channels>
[[gnu::always_inline]] inline void writeBands (float* const* low, float* const* high, int i, const Vec4& v) noexcept
{
    const Float4 f = __builtin_convertvector (v, Float4);
    low[0][i] = f[0];
    high[0][i] = f[2];
    if constexpr (Channels == 2)
    {
        low[1][i] = f[1];
        high[1][i] = f[3];
    }
}

// Splits samples [start, start + n) with fixed coefficients (f: Splitter::Filters, c: its
// Coefficients). Crossover by crossover (one level each), the stages of a level are independent of
// one another and run side by side; every stage computes exactly the arithmetic of the scalar
// version in the same order, so results are bit-identical to splitting sample by sample and band by
// band. States live in locals for the run, which lets the compiler keep what fits in registers.
template <int Crossovers, int Channels, typename FilterState, typename CoefficientList>
[[gnu::always_inline]] inline void splitRun (FilterState& f, const CoefficientList& c, const float* left,
                                             const float* right, int start, int n,
                                             float* const* const* outputs) noexcept
{
    static_assert (Crossovers >= 1 && Crossovers <= 4, "one to four crossovers");
    constexpr double k = Splitter::kDamping;
    const Vec2 k2 = splat2 (k), twoK2 = splat2 (2.0 * k), two2 = splat2 (2.0);
    const Vec4 k4 = splat4 (k), twoK4 = splat4 (2.0 * k), two4 = splat4 (2.0);

    Vec2 g0 = splat2 (c[0].g), a10 = splat2 (c[0].a1), g2 {}, a12 {};
    Vec4 g[4] {}, a1[4] {};
    for (int m = 0; m < Crossovers; ++m)
    {
        g[m] = splat4 (c[m].g);
        a1[m] = splat4 (c[m].a1);
    }
    if constexpr (Crossovers > 2)
    {
        g2 = splat2 (c[2].g);
        a12 = splat2 (c[2].a1);
    }

    Vec2 front0s1 = loadLanes<Vec2> (f.front0.s1), front0s2 = loadLanes<Vec2> (f.front0.s2);
    Vec4 fronts1[3] {}, fronts2[3] {}, splits1[4] {}, splits2[4] {};
    for (int m = 0; m < Crossovers; ++m)
    {
        splits1[m] = loadLanes<Vec4> (f.split[m].s1);
        splits2[m] = loadLanes<Vec4> (f.split[m].s2);
        if (m > 0)
        {
            fronts1[m - 1] = loadLanes<Vec4> (f.front[m - 1].s1);
            fronts2[m - 1] = loadLanes<Vec4> (f.front[m - 1].s2);
        }
    }
    Vec2 compensate2s1 {}, compensate2s2 {};
    Vec4 compensate3s1 {}, compensate3s2 {};
    if constexpr (Crossovers > 2)
    {
        compensate2s1 = loadLanes<Vec2> (f.compensate2.s1);
        compensate2s2 = loadLanes<Vec2> (f.compensate2.s2);
    }
    if constexpr (Crossovers > 3)
    {
        compensate3s1 = loadLanes<Vec4> (f.compensate3.s1);
        compensate3s2 = loadLanes<Vec4> (f.compensate3.s2);
    }

    for (int i = start; i < start + n; ++i)
    {
        const Vec2 x { (double) left[i], (double) right[i] };
        Vec2 band0 {}, band1 {}, band2 {};
        Vec4 bands01 {};

        // Level 0: stage A of crossover 0, then B | C.
        Vec2 lp2, bp2;
        tick (x, g0, a10, two2, front0s1, front0s2, lp2, bp2);
        const Vec2 hp2 = x - k2 * bp2 - lp2;
        Vec4 y = join (lp2, hp2);
        Vec4 lp, bp;
        tick (y, g[0], a1[0], two4, splits1[0], splits2[0], lp, bp);
        Vec4 lowHigh = blend (lp, y - k4 * bp - lp);  // band 0 so far | the rest

        // Level m: band m-1's all-pass | stage A on the rest, the older bands' all-passes, then B | C.
        auto level = [&] (auto levelConstant) {
            constexpr int m = decltype (levelConstant)::value;
            const Vec4 z = lowHigh;
            tick (z, g[m], a1[m], two4, fronts1[m - 1], fronts2[m - 1], lp, bp);
            const Vec4 hp = z - k4 * bp - lp;
            const Vec2 compensated = lowHalf (z - twoK4 * bp);

            if constexpr (m == 1)
                band0 = compensated;
            else if constexpr (m == 2)
            {
                band1 = compensated;
                tick (band0, g2, a12, two2, compensate2s1, compensate2s2, lp2, bp2);
                band0 = band0 - twoK2 * bp2;
            }
            else
            {
                band2 = compensated;
                const Vec4 w = join (band0, band1);
                Vec4 lpw, bpw;
                tick (w, g[3], a1[3], two4, compensate3s1, compensate3s2, lpw, bpw);
                bands01 = w - twoK4 * bpw;
            }

            y = highHalves (lp, hp);
            tick (y, g[m], a1[m], two4, splits1[m], splits2[m], lp, bp);
            lowHigh = blend (lp, y - k4 * bp - lp);
        };
        if constexpr (Crossovers > 1)
            level (std::integral_constant<int, 1> {});
        if constexpr (Crossovers > 2)
            level (std::integral_constant<int, 2> {});
        if constexpr (Crossovers > 3)
            level (std::integral_constant<int, 3> {});

        if constexpr (Crossovers == 2)
            writeBand<Channels> (outputs[0], i, band0);
        if constexpr (Crossovers == 3)
            writeBands<Channels> (outputs[0], outputs[1], i, join (band0, band1));
        if constexpr (Crossovers == 4)
        {
            writeBands<Channels> (outputs[0], outputs[1], i, bands01);
            writeBand<Channels> (outputs[2], i, band2);
        }
        writeBands<Channels> (outputs[Crossovers - 1], outputs[Crossovers], i, lowHigh);
    }

    storeLanes (f.front0.s1, front0s1);
    storeLanes (f.front0.s2, front0s2);
    for (int m = 0; m < Crossovers; ++m)
    {
        storeLanes (f.split[m].s1, splits1[m]);
        storeLanes (f.split[m].s2, splits2[m]);
        if (m > 0)
        {
            storeLanes (f.front[m - 1].s1, fronts1[m - 1]);
            storeLanes (f.front[m - 1].s2, fronts2[m - 1]);
        }
    }
    if constexpr (Crossovers > 2)
    {
        storeLanes (f.compensate2.s1, compensate2s1);
        storeLanes (f.compensate2.s2, compensate2s2);
    }
    if constexpr (Crossovers > 3)
    {
        storeLanes (f.compensate3.s1, compensate3s1);
        storeLanes (f.compensate3.s2, compensate3s2);
    }
}
} // namespace

// The block loop, compiled twice: for the x86-64 baseline (SSE2: two lanes per instruction) and
// for AVX (four), chosen once by what the processor offers. Neither lets the compiler fuse a
// multiply and an add, so both give the same bits.
struct Splitter::Run
{
    using Function = void (*) (Filters&, const Coefficients*, const float*, const float*, int, int,
                               float* const* const*) noexcept;

    template <int Crossovers, int Channels>
    static void baseline (Filters& f, const Coefficients* c, const float* left, const float* right, int start,
                          int n, float* const* const* outputs) noexcept
    {
        splitRun<Crossovers, Channels> (f, c, left, right, start, n, outputs);
    }

#if defined(__x86_64__) || defined(__i386__)
    template <int Crossovers, int Channels>
    __attribute__ ((target ("avx"))) static void avx (Filters& f, const Coefficients* c, const float* left,
                                                    const float* right, int start, int n,
                                                    float* const* const* outputs) noexcept
    {
        splitRun<Crossovers, Channels> (f, c, left, right, start, n, outputs);
    }

    static bool hasAvx() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx");
    }

    static const bool useAvx;  // set when the library loads, so the audio thread never initialises it
#endif

    // The loop for this many crossovers (1 .. 4) and channels (1 or 2).
    static Function pick (int crossovers, int channels) noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        if (useAvx)
        {
            static constexpr Function table[4][2] {
                { avx<1, 1>, avx<1, 2> }, { avx<2, 1>, avx<2, 2> },
                { avx<3, 1>, avx<3, 2> }, { avx<4, 1>, avx<4, 2> } };
            return table[crossovers - 1][channels - 1];
        }
#endif
        static constexpr Function table[4][2] {
            { baseline<1, 1>, baseline<1, 2> }, { baseline<2, 1>, baseline<2, 2> },
            { baseline<3, 1>, baseline<3, 2> }, { baseline<4, 1>, baseline<4, 2> } };
        return table[crossovers - 1][channels - 1];
    }

    // Mono runs through the stereo lanes; the second channel's states are put back afterwards so
    // that they stay exactly as a later stereo block expects them.
    static void restoreSecondChannel (Filters& f, const Filters& saved) noexcept
    {
        auto pair = [] (Pair& p, const Pair& q) { p.s1[1] = q.s1[1]; p.s2[1] = q.s2[1]; };
        auto quad = [] (Quad& p, const Quad& q) {
            p.s1[1] = q.s1[1]; p.s1[3] = q.s1[3];
            p.s2[1] = q.s2[1]; p.s2[3] = q.s2[3];
        };
        pair (f.front0, saved.front0);
        pair (f.compensate2, saved.compensate2);
        quad (f.compensate3, saved.compensate3);
        for (int m = 0; m < kMaxCuts; ++m)
        {
            quad (f.split[m], saved.split[m]);
            if (m > 0)
                quad (f.front[m - 1], saved.front[m - 1]);
        }
    }
};

#if defined(__x86_64__) || defined(__i386__)
const bool Splitter::Run::useAvx = Splitter::Run::hasAvx();
#endif

void Splitter::process (const float* const* inputs, int numChannels, int numSamples,
                        float* const* const* outputs) noexcept
{
    if (numSamples <= 0 || numChannels <= 0)
        return;
    const int channels = numChannels >= 2 ? 2 : 1;
    const float* left = inputs[0];
    const float* right = channels == 2 ? inputs[1] : inputs[0];
    const Run::Function run = Run::pick (bandCount - 1, channels);

    // Coefficients change on the first sample after a reset and then every kUpdateInterval
    // samples; between those updates the samples run in one go.
    auto split = [&] {
        for (int i = 0; i < numSamples;)
        {
            if (countdown == 0)
            {
                glide();
                countdown = kUpdateInterval;
            }
            const int length = std::min (numSamples - i, countdown);
            run (filters, coefficients, left, right, i, length, outputs);
            countdown -= length;
            i += length;
        }
    };

    if (channels == 2)
        split();
    else
    {
        const Filters saved = filters;
        split();
        Run::restoreSecondChannel (filters, saved);
    }

    // A NaN or infinity that reached the filters stays in their states forever; one look per block
    // at all of them puts the channel it reached back to silence instead.
    silenceNonFiniteChannels();
}

// Every stage keeps its two channels side by side (Pair and Quad index by stage × 2 + channel), so
// the even doubles of Filters are channel 0's states and the odd ones channel 1's.
void Splitter::silenceNonFiniteChannels() noexcept
{
    static_assert (std::is_trivially_copyable_v<Filters> && sizeof (Filters) % (2 * sizeof (double)) == 0,
                   "Filters is a plain block of pairs of doubles");
    constexpr size_t count = sizeof (Filters) / sizeof (double);
    double states[count];
    std::memcpy (states, &filters, sizeof (Filters));
    double sums[2] = { 0.0, 0.0 };
    for (size_t i = 0; i < count; i += 2)
    {
        sums[0] += states[i] * 0.0;  // 0 for every finite state, NaN for NaN and infinities
        sums[1] += states[i + 1] * 0.0;
    }
    if (sums[0] == 0.0 && sums[1] == 0.0)
        return;
    for (size_t c = 0; c < 2; ++c)
        if (! (sums[c] == 0.0))
            for (size_t i = c; i < count; i += 2)
                states[i] = 0.0;
    std::memcpy (&filters, states, sizeof (Filters));
}
} // namespace osv
