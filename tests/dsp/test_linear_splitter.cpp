/*
 * Checks the linear-phase splitter together with the low-pass design that feeds it. Kernels are
 * designed for a cut and a sample rate, installed after prepare, and then used by process, whose
 * bands must add up to the delayed input. SplitRun feeds whole signals through in small calls and
 * collects the bands, which the tests compare with the input or with the designed taps. The last
 * test follows kernel ownership through repeated preparation and retirement.
 */
#include "dsp/Cuts.h"
#include "dsp/FirDesign.h"
#include "dsp/LinearSplitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
constexpr double kPi = 3.141592653589793238462643383279;

// Splits whole float signals (one or two channels) in calls of `callSize` samples.
struct SplitRun
{
    std::vector<std::vector<float>> input;            // [channel][t]
    std::vector<std::vector<std::vector<float>>> bands;  // [band][channel][t]

    // Each band gets two channels even for mono input, filled with a chosen value, so that a write
    // to the unused channel can be detected.
    SplitRun (size_t length, int channels, int bandCount, float fill = 0.0f)
        : input ((size_t) channels, std::vector<float> (length, 0.0f)),
          bands ((size_t) bandCount, std::vector<std::vector<float>> (2, std::vector<float> (length, fill)))
    {
    }

    void run (osv::LinearSplitter& splitter, int callSize)
    {
        const size_t length = input[0].size();
        for (size_t done = 0; done < length;)
        {
            // The last call takes whatever is left: 1000 samples in calls of 333 end with a call
            // of 1.
            const int n = (int) std::min<size_t> ((size_t) callSize, length - done);
            const float* in[2] = { input[0].data() + done, input.size() > 1 ? input[1].data() + done : nullptr };
            // The pointer tables are rebuilt for each call because the write position moves on.
            // out holds pointers into channelPointers, so both must live until process returns,
            // and the band count must not exceed kMaxBands.
            float* channelPointers[osv::kMaxBands][2] {};
            float* const* out[osv::kMaxBands] {};
            for (size_t b = 0; b < bands.size(); ++b)
            {
                channelPointers[b][0] = bands[b][0].data() + done;
                channelPointers[b][1] = bands[b][1].data() + done;
                out[b] = channelPointers[b];
            }
            splitter.process (in, (int) input.size(), n, (int) bands.size(), out);
            done += (size_t) n;
        }
    }
};

// prepare comes first because install refuses a kernel made for another rate. release() hands the
// kernel over to the splitter. A failed ASSERT leaves only this helper, not the calling test.
void prepareWithKernels (osv::LinearSplitter& splitter, double rate, int blockSize, const std::vector<double>& cuts)
{
    splitter.prepare (rate, blockSize);
    for (size_t k = 0; k < cuts.size(); ++k)
        ASSERT_TRUE (splitter.install ((int) k, osv::makeLowpass (cuts[k], rate).release()));
}

// Magnitude in dB of a response at frequency f, by direct evaluation of its transform.
double magnitudeDb (const std::vector<double>& response, double frequency, double rate)
{
    const double step = 2.0 * kPi * frequency / rate;
    const double stepRe = std::cos (step), stepIm = -std::sin (step);
    double re = 0.0, im = 0.0, phaseRe = 1.0, phaseIm = 0.0;  // exp(-i step t) by rotation
    for (double value : response)
    {
        re += value * phaseRe;
        im += value * phaseIm;
        // The new real part is kept aside because the imaginary part still needs the old one.
        const double nextRe = phaseRe * stepRe - phaseIm * stepIm;
        phaseIm = phaseRe * stepIm + phaseIm * stepRe;
        phaseRe = nextRe;
    }
    // The floor turns a response of zero into -6000 dB instead of the logarithm of zero.
    return 20.0 * std::log10 (std::max (1e-300, std::hypot (re, im)));
}
} // namespace

TEST (MakeLowpass, KernelFor1kHzAt48kHzPeaksAtItsCentreAndSumsToOne)
{
    const osv::Kernel kernel = osv::designLowpass (1000.0, 48000.0);
    // An ideal low-pass peaks at 2 * 1000 / 48000 = 0.0417, and a tap sum of 1 means unity gain at
    // 0 Hz. The length is even, so with the centre at 8192 tap 0 has no partner and must be zero;
    // the other taps pair up as 8192 - i and 8192 + i, which makes the phase linear.
    ASSERT_EQ (kernel.length, 16384);
    const auto peak = std::max_element (kernel.taps.begin(), kernel.taps.end());
    EXPECT_EQ (peak - kernel.taps.begin(), 8192);
    EXPECT_NEAR (*peak, 0.0417, 5e-5);

    double sum = 0.0;
    for (double tap : kernel.taps)
        sum += tap;
    EXPECT_NEAR (sum, 1.0, 1e-12);
    EXPECT_EQ (kernel.taps[0], 0.0);
    for (int i = 1; i < 8192; ++i)
        ASSERT_EQ (kernel.taps[(size_t) (8192 + i)], kernel.taps[(size_t) (8192 - i)]) << i;

    const auto spectra = osv::makeLowpass (1000.0, 48000.0);
    EXPECT_EQ (spectra->cut, 1000.0);
    EXPECT_EQ (spectra->sampleRate, 48000.0);
    EXPECT_EQ (spectra->length, 16384);
    EXPECT_EQ (spectra->partition, 1024);
    EXPECT_EQ (spectra->partitions, 16);
}

TEST (MakeLowpass, BesselSeriesMatchesKnownValues)
{
    // At 0 only the series' first term remains, so the result is exact. The tolerance at 6 is
    // wider because the value itself is about 67.
    EXPECT_EQ (osv::besselI0 (0.0), 1.0);
    EXPECT_NEAR (osv::besselI0 (1.0), 1.2660658777520082, 1e-15);
    EXPECT_NEAR (osv::besselI0 (6.0), 67.234406976477968, 1e-12);
}

TEST (LinearSplitter, KernelLengthAndLatencyFollowTheSampleRate)
{
    struct Case
    {
        double rate;
        int length, latency;
    };
    // Latency is half the kernel plus one partition of a sixteenth of its length: 16384 / 2 + 1024
    // = 9216. Length and partition double together with the rate, so the delay in seconds depends
    // only on the rate family: 9216 / 48000 = 0.192 and 9216 / 44100 = 0.209.
    for (const Case& c : { Case { 44100.0, 16384, 9216 }, Case { 48000.0, 16384, 9216 }, Case { 88200.0, 32768, 18432 },
                           Case { 96000.0, 32768, 18432 }, Case { 176400.0, 65536, 36864 }, Case { 192000.0, 65536, 36864 } })
    {
        osv::LinearSplitter splitter;
        splitter.prepare (c.rate, 512);
        EXPECT_EQ (splitter.getKernelLength(), c.length) << c.rate;
        EXPECT_EQ (splitter.getLatency(), c.latency) << c.rate;
        EXPECT_NEAR (c.latency / c.rate, c.rate == 44100.0 || c.rate == 88200.0 || c.rate == 176400.0 ? 0.209 : 0.192, 5e-4);
    }
}

// The bands telescope: LP0 + (LP1 - LP0) + ... + (delay - LP(n-1)) is the delayed input, whatever
// the kernels are doing, up to the float rounding of each band.
TEST (LinearSplitter, BandsSumToTheInputDelayedByExactlyTheLatencyAtEveryRateAndBandCount)
{
    std::mt19937 random (2024);
    std::uniform_real_distribution<double> octave (std::log2 (osv::kLowestCut), std::log2 (osv::kHighestCut));
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    double worstDb = -1000.0;

    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int bands = 2; bands <= 5; ++bands)
        {
            double cuts[osv::kMaxCuts] {};
            // Cuts are drawn evenly per octave, then sorted and spaced around the lowest, so each
            // kernel list obeys the rules for cuts.
            for (int k = 0; k < bands - 1; ++k)
                cuts[k] = std::exp2 (octave (random));
            std::sort (cuts, cuts + bands - 1);
            osv::ordenarCortes (cuts, bands - 1, 0);

            osv::LinearSplitter splitter;
            prepareWithKernels (splitter, rate, 480, std::vector<double> (cuts, cuts + bands - 1));
            const int delay = splitter.getLatency();
            // The signal runs four partitions and 3000 samples past the latency. At 48 kHz that is
            // 9216 + 4096 + 3000 = 16312 samples. Comparison starts at sample 0, so the output
            // while the kernels take over is covered too.
            SplitRun run ((size_t) (delay + 4 * splitter.getKernelLength() / 16 + 3000), 2, bands);
            for (auto& channel : run.input)
                for (auto& v : channel)
                    v = sample (random);
            // 333 is odd and the partitions are powers of two, so partition boundaries keep
            // falling inside calls.
            run.run (splitter, 333);

            double worst = 0.0;
            for (int c = 0; c < 2; ++c)
                for (size_t t = 0; t < run.input[0].size(); ++t)
                {
                    // Adding in double keeps the test's own rounding out of the result. Before the
                    // latency has passed, the sum must be silence.
                    double sum = 0.0;
                    for (int b = 0; b < bands; ++b)
                        sum += run.bands[(size_t) b][(size_t) c][t];
                    const double expected = t >= (size_t) delay ? run.input[(size_t) c][t - (size_t) delay] : 0.0;
                    worst = std::max (worst, std::abs (sum - expected));
                }
            // An error of 1e-6 corresponds to the limit of -120 dB.
            const double worstHere = 20.0 * std::log10 (std::max (worst, 1e-300));  // the input peaks at 1
            EXPECT_LT (worstHere, -120.0) << rate << " Hz, " << bands << " bands";
            worstDb = std::max (worstDb, worstHere);
        }
    std::printf ("worst reconstruction error: %.1f dB below the input's peak\n", -worstDb);
}

// Each band's impulse response is the difference of its two low-passes (the delay for the top band),
// so its magnitude is flat in its pass band and down by the Kaiser window's attenuation outside.
TEST (LinearSplitter, EachBandHasTheMagnitudeResponseOfItsTwoLowpasses)
{
    constexpr double kRate = 48000.0;
    const std::vector<double> cuts { 120.0, 700.0, 3000.0, 9000.0 };
    constexpr int kBands = 5;
    constexpr double kTransitionHz = 40.0;  // the Kaiser transition at L = 16384 is about 12 Hz wide

    osv::LinearSplitter splitter;
    prepareWithKernels (splitter, kRate, 512, cuts);
    const int partition = osv::partitionFor (splitter.getKernelLength());
    const int length = splitter.getKernelLength();

    // Past the take-over and the crossfade, an impulse; its response spans taps 0 ... L - 1 after P.
    const size_t impulseAt = (size_t) (4 * partition);
    // The length just holds the last tap: 4096 + 1024 + 16384 = 21504 samples.
    SplitRun run (impulseAt + (size_t) (partition + length), 1, kBands);
    run.input[0][impulseAt] = 1.0f;
    run.run (splitter, 512);

    std::vector<osv::Kernel> lowpasses;
    for (double cut : cuts)
        lowpasses.push_back (osv::designLowpass (cut, kRate));

    for (int b = 0; b < kBands; ++b)
    {
        SCOPED_TRACE (testing::Message() << "band " << b);
        std::vector<double> response ((size_t) length);
        for (int i = 0; i < length; ++i)
        {
            response[(size_t) i] = run.bands[(size_t) b][0][impulseAt + (size_t) (partition + i)];
            // The top band has no upper low-pass; a pure delay, one tap of 1 at the kernel's
            // centre, stands in its place. The lowest band has nothing to subtract.
            const double upper = b < kBands - 1 ? lowpasses[(size_t) b].taps[(size_t) i] : (i == length / 2 ? 1.0 : 0.0);
            const double lower = b > 0 ? lowpasses[(size_t) (b - 1)].taps[(size_t) i] : 0.0;
            ASSERT_NEAR (response[(size_t) i], upper - lower, 1e-7) << "tap " << i;
        }

        const double low = b > 0 ? cuts[(size_t) (b - 1)] : 0.0;
        const double high = b < kBands - 1 ? cuts[(size_t) b] : kRate / 2;
        // The starting values let a band without a stop region inside the sweep pass that check.
        double passWorst = 0.0, stopWorst = -1000.0;
        for (double f = 10.0; f < 22000.0; f *= 1.02)
        {
            const double db = magnitudeDb (response, f, kRate);
            // Frequencies within 40 Hz of an edge count for neither side. For the band from 120 to
            // 700 Hz, the pass region runs from 160 to 660 Hz and the stop region lies below 80
            // and above 740 Hz.
            if (f > low + kTransitionHz && f < high - kTransitionHz)
                passWorst = std::max (passWorst, std::abs (db));
            else if (f < low - kTransitionHz || f > high + kTransitionHz)
                stopWorst = std::max (stopWorst, db);
        }
        std::printf ("band %d: pass %.5f dB, stop %.1f dB\n", b, passWorst, stopWorst);
        EXPECT_LT (passWorst, 0.005) << "pass band flat";
        EXPECT_LT (stopWorst, -65.0) << "stop band at the Kaiser design's attenuation";
    }
}

TEST (LinearSplitter, MonoInputFillsOnlyChannelZeroOfEachBand)
{
    // The samples stay within -1 to 1, so 123 could hardly come from the splitter and marks memory
    // it did not write.
    constexpr float kUntouched = 123.0f;
    osv::LinearSplitter splitter;
    prepareWithKernels (splitter, 48000.0, 256, { 300.0, 2000.0 });
    const int delay = splitter.getLatency();
    SplitRun run ((size_t) delay + 5000, 1, 3, kUntouched);
    std::mt19937 random (3);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    for (auto& v : run.input[0])
        v = sample (random);
    // These calls are longer than the 256 samples given to prepare, so process must also cope with
    // larger blocks.
    run.run (splitter, 300);

    for (size_t t = 0; t < run.input[0].size(); ++t)
    {
        const double sum = (double) run.bands[0][0][t] + run.bands[1][0][t] + run.bands[2][0][t];
        ASSERT_NEAR (sum, t >= (size_t) delay ? run.input[0][t - (size_t) delay] : 0.0, 1e-6) << t;
        for (int b = 0; b < 3; ++b)
            ASSERT_EQ (run.bands[(size_t) b][1][t], kUntouched) << "band " << b << " sample " << t;
    }
}

TEST (LinearSplitter, PreparingAgainKeepsKernelsThatFitAndDropsTheOthers)
{
    osv::LinearSplitter splitter;
    splitter.process (nullptr, 1, 64, 2, nullptr);  // not prepared: nothing happens, nothing is read

    prepareWithKernels (splitter, 48000.0, 256, { 300.0, 2000.0 });
    auto wrongRate = osv::makeLowpass (500.0, 96000.0);
    // get() leaves ownership with the unique_ptr, which still frees the refused kernel. A cut of 0
    // then means that the slot has no kernel.
    EXPECT_FALSE (splitter.install (2, wrongRate.get())) << "a kernel for another rate is refused";
    EXPECT_EQ (splitter.getKernelCut (2), 0.0);

    splitter.prepare (48000.0, 1024);  // same rate, other block size
    EXPECT_EQ (splitter.getKernelCut (0), 300.0);
    EXPECT_EQ (splitter.getKernelCut (1), 2000.0);
    // No process call has run since installation, so the kept kernel is still waiting as the next
    // one.
    EXPECT_NE (splitter.getCrossover (0).getNext(), nullptr);

    splitter.prepare (96000.0, 1024);
    for (int k = 0; k < osv::LinearSplitter::kCrossovers; ++k)
    {
        EXPECT_EQ (splitter.getKernelCut (k), 0.0);
        EXPECT_EQ (splitter.getCrossover (k).getNext(), nullptr);
    }
    // Dropped kernels are handed back through takeRetired, and the caller must delete them. The
    // count of 2 shows that both installed kernels came back, once each; the refused one never
    // entered the splitter.
    int returned = 0;
    for (int k = 0; k < osv::LinearSplitter::kCrossovers; ++k)
        while (const auto* kernel = splitter.getCrossover (k).takeRetired())
        {
            delete kernel;
            ++returned;
        }
    EXPECT_EQ (returned, 2);
}
