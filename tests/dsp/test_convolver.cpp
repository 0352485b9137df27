#include "dsp/Convolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace
{
// A small geometry keeps the partition arithmetic visible: K = 4 partitions of 16, D = 48.
constexpr int kSmallLength = 64;
constexpr int kSmallPartition = 16;
constexpr double kSmallRate = 1000.0;  // crossfade of 20 samples

// A fixed seed gives the same samples again, which lets render() rebuild equal kernels for each
// call size; separate seeds keep the two channels different.
std::vector<double> noise (size_t count, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> value (-1.0, 1.0);
    std::vector<double> out (count);
    for (auto& v : out)
        v = value (random);
    return out;
}

// Gives up ownership: the raw pointer goes to the convolver if install() accepts it, otherwise the
// caller deletes it. The partition has to match the one given to prepare(), or install() returns
// false.
const osv::Spectra* kernelOf (const std::vector<double>& taps, int partition, double rate)
{
    osv::Kernel kernel;
    kernel.length = (int) taps.size();
    kernel.taps = taps;
    return osv::Spectra::make (kernel, partition, rate).release();
}

std::vector<double> impulseAt (int length, int tap, double value = 1.0)
{
    std::vector<double> taps ((size_t) length, 0.0);
    taps[(size_t) tap] = value;
    return taps;
}

// Runs one or two channels through the convolver in calls of the given sizes, cycling through them.
void runInCalls (osv::Convolver& convolver, std::vector<double>* left, std::vector<double>* right,
                 const std::vector<int>& callSizes, size_t from = 0, size_t to = 0)
{
    // 0 stands for the whole of left, so an empty range can't be asked for. When right is given,
    // it must reach as far as left does.
    if (to == 0)
        to = left->size();
    size_t done = from;
    for (size_t call = 0; done < to; ++call)
    {
        const int n = (int) std::min<size_t> ((size_t) callSizes[call % callSizes.size()], to - done);
        convolver.process (left->data() + done, right != nullptr ? right->data() + done : nullptr, n);
        done += (size_t) n;
    }
}

// out[t] = sum over i of h[i] x[t - P - i], using only the taps the convolver's partitions hold.
double directOutput (const std::vector<double>& x, const std::vector<double>& taps, int usableTaps, int partition, size_t t)
{
    double sum = 0.0;
    for (int i = 0; i < std::min ((int) taps.size(), usableTaps); ++i)
    {
        // Signed, because t - P - i goes below 0 near the start, and such inputs count as silence.
        // With P = 16 and t = 20, i = 3 reads x[1], while i = 5 gives -1 and is skipped.
        const long long source = (long long) t - partition - i;
        if (source >= 0)
            sum += taps[(size_t) i] * x[(size_t) source];
    }
    return sum;
}
} // namespace

// 16 partitions of 1024 make 16384 taps, and the latency is 1024 + 8192 = 9216. The crossfade of
// 960 samples is 20 ms at 48000, the same time that gives 20 samples at kSmallRate.
TEST (Convolver, LatencyIsOnePartitionPlusHalfTheKernel)
{
    osv::Convolver convolver;
    convolver.prepare (16384, 1024, 48000.0);
    EXPECT_EQ (convolver.getLatency(), 9216);
    EXPECT_EQ (convolver.getPartitionCount(), 16);
    EXPECT_EQ (convolver.getCrossfadeLength(), 960);
}

TEST (Convolver, WithoutAKernelTheOutputIsTheInputDelayedByTheLatency)
{
    for (int channels : { 1, 2 })
    {
        osv::Convolver convolver;
        convolver.prepare (kSmallLength, kSmallPartition, kSmallRate);
        const int delay = convolver.getLatency();
        const auto left = noise (500, 1), right = noise (500, 2);
        auto outLeft = left, outRight = right;
        runInCalls (convolver, &outLeft, channels == 2 ? &outRight : nullptr, { 7, 16, 33 });
        for (size_t t = 0; t < left.size(); ++t)
        {
            ASSERT_EQ (outLeft[t], t >= (size_t) delay ? left[t - (size_t) delay] : 0.0) << t;
            if (channels == 2)
            {
                ASSERT_EQ (outRight[t], t >= (size_t) delay ? right[t - (size_t) delay] : 0.0) << t;
            }
        }
    }
}

// A unit-impulse kernel at tap i delays by P + i: at tap L/2 that is exactly the latency D.
TEST (Convolver, UnitImpulseKernelDelaysByOnePartitionPlusItsTap)
{
    struct Case
    {
        int length, partition, tap;
        double rate;
    };
    // In the small geometry the taps sit at the edges of partitions: 0 and 15 are the first and
    // last of partition 0, 16 opens partition 1, 32 opens partition 2 and 63 ends the last one. An
    // index off by one at a partition edge would move or lose the impulse.
    const std::vector<Case> cases {
        { 16384, 1024, 8192, 48000.0 },  // the crossover size: delay D = 9216
        { kSmallLength, kSmallPartition, kSmallLength / 2, kSmallRate },
        { kSmallLength, kSmallPartition, 0, kSmallRate },
        { kSmallLength, kSmallPartition, kSmallPartition - 1, kSmallRate },
        { kSmallLength, kSmallPartition, kSmallPartition, kSmallRate },
        { kSmallLength, kSmallPartition, kSmallLength - 1, kSmallRate },
    };

    for (const auto& c : cases)
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << "L " << c.length << " tap " << c.tap << " channels " << channels);
            osv::Convolver convolver;
            convolver.prepare (c.length, c.partition, c.rate);
            ASSERT_TRUE (convolver.install (kernelOf (impulseAt (c.length, c.tap), c.partition, c.rate)));

            // Take-over within two periods, then the crossfade from the plain delay.
            const size_t start = (size_t) (3 * c.partition + convolver.getCrossfadeLength());
            // Leaves room for the longest delay, P + L - 1, and for the 3 samples by which the
            // right impulse is later. In the small geometry start is 48 + 20 = 68 and total is
            // 212.
            const size_t total = start + (size_t) (c.partition + c.length + 64);
            std::vector<double> left (total, 0.0), right (total, 0.0);
            left[start] = 1.0;
            right[start + 3] = -0.5;  // a different signal in the second channel
            runInCalls (convolver, &left, channels == 2 ? &right : nullptr, { 100 });

            const size_t delay = (size_t) (c.partition + c.tap);
            if (c.tap == c.length / 2)
            {
                EXPECT_EQ (delay, (size_t) convolver.getLatency());
            }
            for (size_t t = start; t < total; ++t)
            {
                ASSERT_NEAR (left[t], t == start + delay ? 1.0 : 0.0, 1e-12) << t;
                if (channels == 2)
                {
                    ASSERT_NEAR (right[t], t == start + 3 + delay ? -0.5 : 0.0, 1e-12) << t;
                }
            }
        }
}

// Kernels shorter than the convolver's partitions use their own; longer ones only the convolver's.
TEST (Convolver, MatchesDirectConvolutionForKernelsShorterEqualOrLongerThanItsPartitions)
{
    const int usableTaps = kSmallLength;  // K = 4 partitions of 16
    // 64 taps fill the four partitions, 20 end 4 taps into the second, 1 is a plain gain with the
    // delay of one partition, and of 100 only the first 64 are used.
    for (int kernelLength : { kSmallLength, 20, 1, 100 })
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << "kernel of " << kernelLength << " taps, channels " << channels);
            osv::Convolver convolver;
            convolver.prepare (kSmallLength, kSmallPartition, kSmallRate);
            const auto taps = noise ((size_t) kernelLength, 11);
            ASSERT_TRUE (convolver.install (kernelOf (taps, kSmallPartition, kSmallRate)));

            const auto left = noise (800, 3), right = noise (800, 4);
            auto outLeft = left, outRight = right;
            runInCalls (convolver, &outLeft, channels == 2 ? &outRight : nullptr, { 5, 16, 29 });

            // The kernel takes over at the first boundary and is fully in after the crossfade.
            const size_t settled = (size_t) (kSmallPartition + convolver.getCrossfadeLength());
            // This starts at sample 16 + 20 = 36. The sum there reaches back to inputs from before
            // the take-over, so the convolver has to record its input even while no kernel is
            // active.
            for (size_t t = settled; t < left.size(); ++t)
            {
                ASSERT_NEAR (outLeft[t], directOutput (left, taps, usableTaps, kSmallPartition, t), 1e-12) << t;
                if (channels == 2)
                {
                    ASSERT_NEAR (outRight[t], directOutput (right, taps, usableTaps, kSmallPartition, t), 1e-12) << t;
                }
            }
        }
}

// The spreading of products, the take-over and the crossfade depend on samples, not on calls.
TEST (Convolver, CallsOfOnePAnd3PPlus17SamplesGiveBitIdenticalOutput)
{
    constexpr size_t kChangeAt = 1040;  // a multiple of 1, 16 and 65: every pattern has a call boundary here
    constexpr size_t kTotal = 3 * kChangeAt;
    const auto left = noise (kTotal, 5), right = noise (kTotal, 6);

    // Starts from a fresh convolver and equal kernels each time, so the call size is the only
    // difference. The second kernel's 50 taps end 2 taps into its fourth partition, and it arrives
    // at sample 1040, exactly 65 partitions in.
    auto render = [&] (int callSize, std::vector<double>& outLeft, std::vector<double>& outRight)
    {
        osv::Convolver convolver;
        convolver.prepare (kSmallLength, kSmallPartition, kSmallRate);
        outLeft = left;
        outRight = right;
        convolver.install (kernelOf (noise (kSmallLength, 7), kSmallPartition, kSmallRate));
        runInCalls (convolver, &outLeft, &outRight, { callSize }, 0, kChangeAt);
        convolver.install (kernelOf (noise (50, 8), kSmallPartition, kSmallRate));
        runInCalls (convolver, &outLeft, &outRight, { callSize }, kChangeAt, kTotal);
    };

    std::vector<double> referenceLeft, referenceRight;
    render (1, referenceLeft, referenceRight);
    for (int callSize : { kSmallPartition, 3 * kSmallPartition + 17 })
    {
        std::vector<double> outLeft, outRight;
        render (callSize, outLeft, outRight);
        EXPECT_EQ (outLeft, referenceLeft) << "calls of " << callSize;
        EXPECT_EQ (outRight, referenceRight) << "calls of " << callSize;
    }
}

TEST (Convolver, KernelChangeBlendsLinearlyFromTheOldFilterToTheNewOverTheCrossfade)
{
    constexpr int kLength = 16384, kPartition = 1024;
    constexpr double kRate = 48000.0;
    constexpr int kShift = 7;
    constexpr double kNewGain = -0.5;
    osv::Convolver convolver;
    convolver.prepare (kLength, kPartition, kRate);
    const int delay = convolver.getLatency();
    const int fade = convolver.getCrossfadeLength();
    ASSERT_EQ (fade, 960);

    const size_t changeAt = 10 * kPartition;  // past the latency, so the old filter's output is not silence
    const size_t total = changeAt + 4 * kPartition;
    const auto input = noise (total, 9);
    auto output = input;
    convolver.install (kernelOf (impulseAt (kLength, kLength / 2), kPartition, kRate));
    runInCalls (convolver, &output, nullptr, { 256 }, 0, changeAt);
    convolver.install (kernelOf (impulseAt (kLength, kLength / 2 - kShift, kNewGain), kPartition, kRate));
    runInCalls (convolver, &output, nullptr, { 256 }, changeAt, total);

    auto oldFilter = [&] (size_t t) { return input[t - (size_t) delay]; };
    // A tap 7 places earlier means 7 samples less delay, so the input is read at t - D + 7.
    auto newFilter = [&] (size_t t) { return kNewGain * input[t - (size_t) delay + kShift]; };

    // The blend's first sample is still all old filter (r = 0); the second one differs.
    size_t firstChange = changeAt;
    // The old filter's output is reproduced far more closely than 1e-9, while the first step of
    // the blend moves the output by 1/960 of the difference between the filters. The threshold
    // therefore tells rounding from the change.
    while (firstChange < total && std::abs (output[firstChange] - oldFilter (firstChange)) < 1e-9)
        ++firstChange;
    const size_t switchAt = firstChange / kPartition * kPartition;
    EXPECT_EQ (firstChange - switchAt, 1u) << "the change starts at a partition boundary";
    EXPECT_LE (switchAt, changeAt + 2 * kPartition) << "and within two boundaries of its arrival";
    ASSERT_LT (switchAt + (size_t) fade, total);

    for (size_t t = switchAt; t < total; ++t)
    {
        // r rises by 1/960 per sample and stays at 1 once the crossfade is over, so the samples
        // after it must be the new filter alone.
        const double r = std::min (1.0, double (t - switchAt) / fade);
        ASSERT_NEAR (output[t], r * newFilter (t) + (1.0 - r) * oldFilter (t), 1e-12) << t - switchAt;
    }
}

// After a mono stretch whose length returns every position to where it was (a multiple of 2PK and of
// D), the second channel carries on exactly as if the stretch had never happened.
TEST (Convolver, MonoCallAfterStereoCallsLeavesTheSecondChannelAlone)
{
    // 384 is 3 times 2PK = 128 and 8 times D = 48. right has no samples for the mono stretch, so
    // it is 384 shorter than left.
    constexpr size_t kBefore = 400, kMono = 384, kAfter = 400;
    const auto taps = noise (kSmallLength, 12);
    const auto left = noise (kBefore + kMono + kAfter, 13), right = noise (kBefore + kAfter, 14);

    osv::Convolver withMono, stereoOnly;
    for (auto* convolver : { &withMono, &stereoOnly })
    {
        convolver->prepare (kSmallLength, kSmallPartition, kSmallRate);
        convolver->install (kernelOf (taps, kSmallPartition, kSmallRate));
    }
    ASSERT_EQ (kMono % (2 * kSmallPartition * withMono.getPartitionCount()), 0u);
    ASSERT_EQ (kMono % (size_t) withMono.getLatency(), 0u);

    std::vector<double> monoLeft = left, monoRight = right;
    withMono.process (monoLeft.data(), monoRight.data(), (int) kBefore);
    // The null right pointer makes this a mono call. The next call takes right from kBefore, where
    // it stopped, while left has moved on by the whole stretch.
    withMono.process (monoLeft.data() + kBefore, nullptr, (int) kMono);
    withMono.process (monoLeft.data() + kBefore + kMono, monoRight.data() + kBefore, (int) kAfter);

    std::vector<double> plainLeft (left.begin(), left.begin() + kBefore);
    plainLeft.insert (plainLeft.end(), left.begin() + kBefore + kMono, left.end());
    std::vector<double> plainRight = right;
    stereoOnly.process (plainLeft.data(), plainRight.data(), (int) (kBefore + kAfter));

    for (size_t t = 0; t < kBefore + kAfter; ++t)
        ASSERT_NEAR (monoRight[t], plainRight[t], 1e-12) << t;
    // The mono stretch itself is channel 0 filtered as usual.
    for (size_t t = kBefore; t < kBefore + kMono; ++t)
        ASSERT_NEAR (monoLeft[t], directOutput (left, taps, kSmallLength, kSmallPartition, t), 1e-12) << t;
}

// Both channels share one transform each way, so a NaN or infinity in one once made both
// non-finite. The bad channel is silent but for its bad sample, so the reference is the clean
// channel alone; the bad channel is itself again once the spectra that held the sample are out of
// the kernel's reach.
TEST (Convolver, NonFiniteInputStaysInItsChannelUntilItsSpectraAreOutOfReach)
{
    struct Case
    {
        int kernelLength;  // 64 taps use all K = 4 partitions, 20 taps two
        bool changeKernel;  // a new kernel installed with the bad sample, so it fades in over it
    };
    const Case cases[] = { { kSmallLength, false }, { 20, false }, { kSmallLength, true } };
    const double kinds[] = { std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity() };
    constexpr size_t kTotal = 400;
    constexpr int kBadPeriod = 4;
    constexpr size_t kBadAt = (kBadPeriod + 1) * kSmallPartition - 1;  // two input windows hold it

    for (const auto& c : cases)
        for (size_t badChannel : { 0u, 1u })
            for (double value : kinds)
            {
                SCOPED_TRACE (testing::Message() << c.kernelLength << " taps" << (c.changeKernel ? ", changing" : "")
                                                 << ", bad channel " << badChannel << ", " << value);
                std::vector<double> clean[2] = { noise (kTotal, 30), noise (kTotal, 31) };
                std::fill (clean[badChannel].begin(), clean[badChannel].end(), 0.0);
                std::vector<double> bad[2] = { clean[0], clean[1] };
                bad[badChannel][kBadAt] = value;

                for (auto* signal : { clean, bad })
                {
                    osv::Convolver convolver;
                    convolver.prepare (kSmallLength, kSmallPartition, kSmallRate);
                    convolver.install (kernelOf (noise ((size_t) c.kernelLength, 32), kSmallPartition, kSmallRate));
                    convolver.settle();
                    runInCalls (convolver, &signal[0], &signal[1], { 7, 16, 33 }, 0, kBadAt);
                    if (c.changeKernel)
                        convolver.install (kernelOf (noise ((size_t) c.kernelLength, 33), kSmallPartition, kSmallRate));
                    runInCalls (convolver, &signal[0], &signal[1], { 7, 16, 33 }, kBadAt, kTotal);
                }

                EXPECT_EQ (bad[1 - badChannel], clean[1 - badChannel]) << "the clean channel";
                // Output blocks come one partition after their input; the kernel reaches back over
                // its own partitions from the second window that holds the sample.
                const int reach = (c.kernelLength + kSmallPartition - 1) / kSmallPartition;
                const size_t affectedFrom = (kBadPeriod + 1) * kSmallPartition;
                const size_t recoveredFrom = (size_t) (kBadPeriod + 2 + reach) * kSmallPartition;
                for (size_t t = 0; t < kTotal; ++t)
                    if (t < affectedFrom || t >= recoveredFrom)
                    {
                        ASSERT_EQ (bad[badChannel][t], clean[badChannel][t]) << t;
                    }
                // In between it is as undefined as its input, no shorter than a transform of it makes it.
                EXPECT_FALSE (std::isfinite (bad[badChannel][affectedFrom]));
                EXPECT_FALSE (std::isfinite (bad[badChannel][recoveredFrom - 1]));
            }
}

TEST (Convolver, KernelsItLetsGoOfComeBackThroughTheRetiredRingExactlyOnce)
{
    osv::Convolver convolver;
    convolver.prepare (kSmallLength, kSmallPartition, kSmallRate);
    std::vector<double> left (200, 0.0), right (200, 0.0);

    const auto* first = kernelOf (noise (kSmallLength, 20), kSmallPartition, kSmallRate);
    const auto* second = kernelOf (noise (kSmallLength, 21), kSmallPartition, kSmallRate);
    const auto* replaced = kernelOf (noise (kSmallLength, 22), kSmallPartition, kSmallRate);
    const auto* last = kernelOf (noise (kSmallLength, 23), kSmallPartition, kSmallRate);
    const auto* otherSize = kernelOf (noise (kSmallLength, 24), 2 * kSmallPartition, kSmallRate);

    EXPECT_FALSE (convolver.install (otherSize)) << "a kernel of another partition size is refused";
    delete otherSize;

    convolver.install (first);
    // 200 samples cover the first boundary at 16 and the 20 samples of crossfade, so the kernel is
    // settled when this returns. The first kernel fades in from the plain delay, so no other
    // kernel is released.
    runInCalls (convolver, &left, &right, { 64 });
    EXPECT_EQ (convolver.getCurrent(), first);
    EXPECT_EQ (convolver.takeRetired(), nullptr);

    convolver.install (second);
    runInCalls (convolver, &left, &right, { 64 });
    EXPECT_EQ (convolver.getCurrent(), second);
    EXPECT_EQ (convolver.takeRetired(), first) << "faded out";
    delete first;

    convolver.install (replaced);
    // No process() runs between the two installs, so the earlier kernel is still waiting. The
    // newer one takes its place, and it goes to the ring without having been heard.
    convolver.install (last);
    EXPECT_EQ (convolver.takeRetired(), replaced) << "replaced before it was taken over";
    delete replaced;

    // Gives back both the kernel in use (second) and the one still waiting (last).
    convolver.clearKernels();
    std::set<const osv::Spectra*> cleared;
    // insert() reports false for a pointer already in the set, which catches a kernel handed back
    // twice. The deletes wait until the ring is empty, so such a kernel would still be deleted
    // only once.
    while (const auto* kernel = convolver.takeRetired())
        EXPECT_TRUE (cleared.insert (kernel).second);
    EXPECT_EQ (cleared, (std::set<const osv::Spectra*> { second, last }));
    for (const auto* kernel : cleared)
        delete kernel;
    EXPECT_EQ (convolver.getCurrent(), nullptr);
    EXPECT_EQ (convolver.getNext(), nullptr);
}
