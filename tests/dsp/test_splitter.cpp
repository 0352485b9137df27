/*
 * Checks the recursive splitter against a response computed from theory. impulseResponses records
 * each band's output for an impulse, dft reads it at chosen frequencies, and expectedBand builds
 * the same value from prototype's filter sections. Further tests cover a cut above the filter
 * limit, the glide after a cut change, and the handling of one or three input channels. The
 * splitter keeps state between calls, so separate measurements use separate instances.
 */
#include "dsp/Splitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
using Complex = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// The exact response of one trapezoidal state-variable section (the bilinear transform of the
// analogue prototype with the cut pre-warped) at frequency f.
struct Prototype
{
    Complex lp2, hp2, ap;
};

Prototype prototype (double cut, double f, double rate)
{
    // The cut is held to the splitter's own filter limits, so the reference filters at the same
    // place. Dividing the two tangents normalises s: at f = fc it is i, d becomes i * k, both lp2
    // and hp2 have magnitude 1 / k, and ap is -1.
    const double fc = std::clamp (cut, osv::Splitter::kLowestFilterHz, osv::Splitter::kHighestFilterRatio * rate);
    const double g = std::tan (kPi * fc / rate);
    const Complex s (0.0, std::tan (kPi * f / rate) / g);
    const double k = osv::Splitter::kDamping;
    const Complex d = s * s + k * s + 1.0;
    return { 1.0 / d, s * s / d, (s * s - k * s + 1.0) / d };
}

// Band j of a split with the given cuts: high-passed by every crossover below, low-passed by its
// own, and carrying the all-pass phase of every crossover above.
Complex expectedBand (const std::vector<double>& cuts, int band, double f, double rate)
{
    const int crossovers = (int) cuts.size();
    Complex h = 1.0;
    // Squaring a section stands for two in series, which gives fourth order. With k * k = 2, lp2^2
    // + hp2^2 = (1 + s^4) / d^2 equals ap. A band that misses a higher crossover must therefore
    // carry its ap, or the bands would no longer add up in phase. With four cuts, band 1 is
    // high-passed by cut 0, low-passed by cut 1 and all-passed by cuts 2 and 3.
    for (int m = 0; m < crossovers; ++m)
    {
        const auto p = prototype (cuts[(size_t) m], f, rate);
        if (m < band)
            h *= p.hp2 * p.hp2;
        else if (m == band)
            h *= p.lp2 * p.lp2;
        else
            h *= p.ap;
    }
    return h;
}

struct Responses
{
    std::vector<std::vector<float>> bands;  // impulse response of each band, channel 0
};

Responses impulseResponses (const std::vector<double>& cuts, double rate, int length)
{
    osv::Splitter splitter;
    splitter.prepare (rate, 512);
    // setCuts gets a full list of four; entries past the cuts under test keep these filler values.
    // More than four cuts would overrun the list.
    double list[4] = { 1000, 2000, 4000, 8000 };
    std::copy (cuts.begin(), cuts.end(), list);
    const int bands = (int) cuts.size() + 1;
    splitter.setCuts (list, bands);

    Responses r;
    r.bands.assign ((size_t) bands, std::vector<float> ((size_t) length));
    std::vector<float> input ((size_t) length, 0.0f);
    // The impulse sits at sample 0, so the responses can match only if the first cuts after
    // prepare apply at once instead of gliding in.
    input[0] = 1.0f;
    const float* in[1] = { input.data() };
    std::vector<float*> channelPointers ((size_t) bands);
    // Each output points at one element of channelPointers, which has its final size already;
    // growing it later could leave these pointers dangling.
    std::vector<float* const*> outputs ((size_t) bands);
    for (int b = 0; b < bands; ++b)
    {
        channelPointers[(size_t) b] = r.bands[(size_t) b].data();
        outputs[(size_t) b] = &channelPointers[(size_t) b];
    }
    // The whole signal goes through in one call, far longer than the 512 samples given to prepare.
    splitter.process (in, 1, length, outputs.data());
    return r;
}

Complex dft (const std::vector<float>& x, double f, double rate)
{
    // Recurrence instead of a call to cos/sin per sample.
    const Complex step = std::polar (1.0, -2.0 * kPi * f / rate);
    Complex w = 1.0, sum = 0.0;
    for (float v : x)
    {
        sum += (double) v * w;
        w *= step;
    }
    return sum;
}

// Both ends are included, so count must be at least 2. From 20 to 20000 Hz in 40 points,
// neighbours differ by a factor of about 1.194.
std::vector<double> logFrequencies (double from, double to, int count)
{
    std::vector<double> f;
    for (int i = 0; i < count; ++i)
        f.push_back (from * std::pow (to / from, i / double (count - 1)));
    return f;
}
} // namespace

TEST (Splitter, BandsAreTheirFourthOrderResponsesAndSumFlat)
{
    const std::vector<std::vector<double>> cutLists { { 640 }, { 150, 2500 }, { 90, 700, 5000 }, { 60, 400, 2500, 12000 } };
    const auto frequencies = logFrequencies (20.0, 20000.0, 40);

    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& cuts : cutLists)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << cuts.size() + 1 << " bands");
            const int length = (int) (rate * 1.5);  // the 60 Hz crossover has rung out by then
            const auto r = impulseResponses (cuts, rate, length);
            double worstSumDb = 0.0, worstBandError = 0.0;
            for (double f : frequencies)
            {
                // The bands are added as complex values, because only their phases decide whether
                // they sum flat; adding magnitudes would hide a cancellation.
                Complex sum = 0.0;
                for (size_t b = 0; b < r.bands.size(); ++b)
                {
                    const Complex measured = dft (r.bands[b], f, rate);
                    sum += measured;
                    worstBandError = std::max (worstBandError, std::abs (measured - expectedBand (cuts, (int) b, f, rate)));
                }
                // The absolute value makes a dip count as much as a peak.
                worstSumDb = std::max (worstSumDb, std::abs (20.0 * std::log10 (std::abs (sum))));
            }
            EXPECT_LT (worstSumDb, 0.01);
            EXPECT_LT (worstBandError, 1e-4);
        }
}

TEST (Splitter, CutAboveTheFilterLimitIsFilteredThereButKeepsItsPosition)
{
    const double rate = 32000.0;
    const auto r = impulseResponses ({ 20000.0 }, rate, 32000);
    // The cut of 20 kHz lies above half the sample rate, so the filter works at 0.49 * 32000 =
    // 15680 Hz instead.
    const double limit = 0.49 * rate;
    // A Linkwitz-Riley pair is 6 dB down at its crossover on both sides.
    EXPECT_NEAR (20.0 * std::log10 (std::abs (dft (r.bands[0], limit, rate))), -6.0206, 0.01);
    EXPECT_NEAR (20.0 * std::log10 (std::abs (dft (r.bands[1], limit, rate))), -6.0206, 0.01);

    osv::Splitter splitter;
    splitter.prepare (rate, 64);
    const double cuts[4] = { 20000.0, 0, 0, 0 };
    splitter.setCuts (cuts, 2);
    // The target still reports 20 kHz, not the 15680 Hz used for filtering, so the caller's
    // setting is not lost.
    EXPECT_NEAR (splitter.getTargetCut (0), 20000.0, 1e-6);
}

TEST (Splitter, CutChangesGlideWithoutAStep)
{
    const double rate = 48000.0;
    osv::Splitter splitter;
    splitter.prepare (rate, 64);
    double cuts[4] = { 500.0, 0, 0, 0 };
    splitter.setCuts (cuts, 2);

    // A 300 Hz sine through the low band; then the cut jumps four octaves up.
    const int block = 64, blocks = 300;
    std::vector<float> in ((size_t) block), low ((size_t) block), high ((size_t) block);
    float* lowPtr[1] = { low.data() };
    float* highPtr[1] = { high.data() };
    float* const* outputs[2] = { lowPtr, highPtr };
    const float* inputs[1] = { in.data() };
    double previous = 0.0, worstJump = 0.0, steadyJump = 0.0;
    std::vector<double> cutTrack;
    // The sample counter runs on across blocks. Restarting it would break the sine's phase at each
    // block edge and look like a jump.
    long n = 0;
    for (int blockIndex = 0; blockIndex < blocks; ++blockIndex)
    {
        // Block 150 starts at sample 9600, 0.2 s in, which leaves the same time again for the
        // glide.
        if (blockIndex == 150)
        {
            cuts[0] = 8000.0;
            splitter.setCuts (cuts, 2);
        }
        for (int i = 0; i < block; ++i, ++n)
            in[(size_t) i] = (float) std::sin (2.0 * kPi * 300.0 * (double) n / rate);
        splitter.process (inputs, 1, block, outputs);
        for (int i = 0; i < block; ++i)
        {
            const double jump = std::abs (low[(size_t) i] - previous);
            previous = low[(size_t) i];
            // The reference is taken late, after the start-up of the filter. A 300 Hz sine of
            // amplitude 1 changes by at most about 2 * pi * 300 / 48000 = 0.039 per sample.
            if (blockIndex > 100 && blockIndex < 150)
                steadyJump = std::max (steadyJump, jump);
            if (blockIndex >= 150)
                worstJump = std::max (worstJump, jump);
        }
        // The cut is read after process, so the first entry already includes 64 samples of glide.
        if (blockIndex >= 150)
            cutTrack.push_back (splitter.getCurrentCut (0));
    }
    // The largest sample-to-sample change stays that of the sine itself (plus a little for the lift).
    EXPECT_LT (worstJump, steadyJump * 1.5);
    // The cut moves a little at a time, never beyond the target, and arrives.
    for (size_t i = 1; i < cutTrack.size(); ++i)
    {
        EXPECT_GE (cutTrack[i], cutTrack[i - 1]);
        // At less than a quarter octave per block, the way from below 1000 Hz to 8000 Hz takes at
        // least 12 blocks.
        EXPECT_LT (std::log2 (cutTrack[i] / cutTrack[i - 1]), 0.25);
    }
    // 0.01 octave is about 55 Hz at 8000 Hz.
    EXPECT_NEAR (std::log2 (cutTrack.back() / 8000.0), 0.0, 0.01);
    EXPECT_LT (cutTrack.front(), 1000.0);
}

TEST (Splitter, MonoInputFillsMonoBandsAndAThirdChannelIsIgnored)
{
    osv::Splitter a, b;
    a.prepare (48000.0, 64);
    b.prepare (48000.0, 64);
    const double cuts[4] = { 300.0, 3000.0, 0, 0 };
    a.setCuts (cuts, 3);
    b.setCuts (cuts, 3);

    // The third channel is a constant 100, so any leak into a band would stand out against signals
    // of amplitude 1.
    std::vector<float> x (256), y (256), z (256, 100.0f);
    for (size_t i = 0; i < x.size(); ++i)
    {
        x[i] = std::sin (0.05f * (float) i);
        y[i] = std::cos (0.31f * (float) i);
    }
    std::vector<float> mono[3], stereo[3][2];
    // The mono table has a single pointer per band, so the splitter must not reach for a second
    // channel there.
    float* monoPtr[3][1];
    float* stereoPtr[3][2];
    for (int band = 0; band < 3; ++band)
    {
        mono[band].assign (256, 0.0f);
        monoPtr[band][0] = mono[band].data();
        for (int c = 0; c < 2; ++c)
        {
            stereo[band][c].assign (256, 0.0f);
            stereoPtr[band][c] = stereo[band][c].data();
        }
    }
    const float* monoIn[1] = { x.data() };
    const float* threeIn[3] = { x.data(), y.data(), z.data() };
    float* const* monoOut[3] = { monoPtr[0], monoPtr[1], monoPtr[2] };
    float* const* stereoOut[3] = { stereoPtr[0], stereoPtr[1], stereoPtr[2] };
    a.process (monoIn, 1, 256, monoOut);
    b.process (threeIn, 3, 256, stereoOut);
    // Exact equality shows that channel 0 does not depend on how many channels are processed.
    for (int band = 0; band < 3; ++band)
        EXPECT_EQ (mono[band], stereo[band][0]) << "band " << band;
    // The second channel was split from y alone: its bands sum to an all-pass of y, never near z's 100.
    for (size_t i = 0; i < 256; ++i)
        EXPECT_LT (std::abs (stereo[0][1][i] + stereo[1][1][i] + stereo[2][1][i]), 2.0f);
}
