// Building chain sets from the slots, handing them over, latency and tail gathering, the retire timer.

#include "HostRig.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using osvtest::FakePlugin;
using osvtest::HostRig;
using osvtest::fake;

namespace
{
// Looks without taking: the set stays in pending for the next pickUp.
osv::Host::ChainSet* takePending (osv::Host& host)
{
    return host.pending.load();
}
} // namespace

// Loading A raises the latency from 0 to 10, which is the one report. Republishing the same slots
// must neither replace a waiting set nor queue a new one after it was taken.
TEST (HostChains, PublishingAnUnchangedSlotSetHandsNothingOverAndReportsNoLatency)
{
    HostRig rig;
    rig.host.prepare (48000.0, 512, 2, false);
    ASSERT_TRUE (rig.settle());

    ASSERT_NE (rig.load (0, 0, fake ("A", 10)), nullptr);
    EXPECT_EQ (rig.latencyReports, 1);
    auto* first = takePending (rig.host);
    ASSERT_NE (first, nullptr);

    // Unchanged before the audio thread looked: the waiting set stays the same object.
    rig.host.publish (false);
    EXPECT_EQ (takePending (rig.host), first);

    ASSERT_TRUE (rig.settle());
    rig.host.publish (false);
    rig.host.publish (false);
    EXPECT_EQ (takePending (rig.host), nullptr);
    EXPECT_EQ (rig.latencyReports, 1);
}

TEST (HostChains, SwitchingAPluginOffReplacesItWithADelayOfItsLatency)
{
    HostRig rig;
    rig.host.prepare (48000.0, 512, 2, false);
    ASSERT_NE (rig.load (0, 0, fake ("A", 100)), nullptr);
    // Holding the shared pointer keeps the old chain alive, so a reused address cannot make the
    // comparison below go wrong.
    const auto before = rig.host.chains[0];
    const int reports = rig.latencyReports;

    rig.host.toggle (0, 0);

    const auto after = rig.host.chains[0];
    ASSERT_NE (after, before);
    ASSERT_EQ (after->entries.size(), 1u);
    EXPECT_FALSE (after->entries[0].on);
    EXPECT_EQ (after->entries[0].latency, 100);
    // The delay takes the place of the skipped plug-in: the band stays 100 samples late, the total
    // does not move, and so no latency change is reported.
    EXPECT_EQ (after->entries[0].bypassDelay.length, 100);
    EXPECT_EQ (after->dryDelay.length, 100);
    EXPECT_EQ (takePending (rig.host)->maxLatency, 100);
    EXPECT_EQ (rig.host.latency.load(), 100);
    EXPECT_EQ (rig.latencyReports, reports);

    rig.host.toggle (0, 0);
    // Switched on, the plug-in delays by itself; an extra delay would count its latency twice.
    EXPECT_EQ (rig.host.chains[0]->entries[0].bypassDelay.length, 0);
}

TEST (HostChains, BandsAreAlignedToTheSlowestBand)
{
    HostRig rig;
    rig.host.bandCount = 2;
    rig.host.prepare (48000.0, 512, 2, false);
    ASSERT_NE (rig.load (0, 0, fake ("A", 64)), nullptr);
    // Latencies within a band add up: 64 + 256 = 320. The empty slots between the two get no
    // entry.
    ASSERT_NE (rig.load (0, 3, fake ("B", 256)), nullptr);

    auto* set = takePending (rig.host);
    ASSERT_NE (set, nullptr);
    EXPECT_EQ (set->maxLatency, 320);
    EXPECT_EQ (set->bandCount, 2);
    EXPECT_EQ (rig.host.latency.load(), 320);

    // The slowest band needs no alignment; its dry copy is delayed by 320 just to match its own
    // chain.
    const auto& a = *set->chains[0];
    EXPECT_EQ (a.entries.size(), 2u);
    EXPECT_EQ (a.dryDelay.length, 320);
    EXPECT_EQ (a.wetAlign.length, 0);
    EXPECT_EQ (a.dryAlign.length, 0);

    // The empty band is the reverse: nothing to match inside the band, but 320 samples on both wet
    // and dry to meet band 0.
    const auto& b = *set->chains[1];
    EXPECT_TRUE (b.entries.empty());
    EXPECT_EQ (b.dryDelay.length, 0);
    EXPECT_EQ (b.wetAlign.length, 320);
    EXPECT_EQ (b.dryAlign.length, 320);
    EXPECT_EQ (b.wetAlign.buffers[0].size(), 320u);
    EXPECT_EQ (b.wetAlign.buffers[1].size(), 320u);

    for (int band = 2; band < osv::Host::kMaxBands; ++band)
        EXPECT_EQ (set->chains[band], nullptr);
}

TEST (HostChains, ReportedLatenciesAreClampedToZeroAndTenSeconds)
{
    // The limit follows the sample rate, 10 * 44100 = 441000 at 44.1 kHz. 480001 and 480000 test
    // both sides of the edge, and -5 counts as 0.
    struct Case { double rate; int reported; int counted; };
    const Case cases[] = {
        { 48000.0, 20 * 48000, 480000 },  // 20 s counts as 10 s
        { 48000.0, 480001, 480000 },
        { 48000.0, 480000, 480000 },
        { 44100.0, 20 * 44100, 441000 },
        { 48000.0, -5, 0 },
        { 48000.0, 100, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, reported " + juce::String (c.reported));
        HostRig rig;
        rig.host.prepare (c.rate, 512, 2, false);
        auto* plugin = rig.load (1, 0, fake ("A"));
        ASSERT_NE (plugin, nullptr);
        // Changed after loading and then published directly, so the new value is read without
        // waiting for the timer.
        plugin->setLatencySamples (c.reported);
        rig.host.publish (false);

        EXPECT_EQ (rig.host.chains[1]->entries[0].latency, c.counted);
        EXPECT_EQ (rig.host.chains[1]->dryDelay.length, c.counted);
        EXPECT_EQ (rig.host.latency.load(), c.counted);
        // The empty band 0 must be delayed by the clamped value, not by the reported one.
        EXPECT_EQ (rig.host.chains[0]->wetAlign.length, c.counted);
    }
}

TEST (HostChains, TailsAddUpWithinABandAndTheLongestBandCounts)
{
    HostRig rig;
    rig.host.prepare (48000.0, 512, 2, false);
    auto* a = rig.load (0, 0, fake ("A"));
    auto* b = rig.load (0, 1, fake ("B"));
    auto* c = rig.load (2, 0, fake ("C"));
    ASSERT_TRUE (a && b && c);

    // Band 0 adds up to 0.5 + 1.0 = 1.5, more than the 1.25 of band 2; raising C to 2.0 turns that
    // round. setTail notifies nobody, hence the publish after each change.
    a->setTail (0.5);
    b->setTail (1.0);
    c->setTail (1.25);
    rig.host.publish (false);
    EXPECT_DOUBLE_EQ (rig.host.tailSeconds.load(), 1.5);

    c->setTail (2.0);
    rig.host.publish (false);
    EXPECT_DOUBLE_EQ (rig.host.tailSeconds.load(), 2.0);

    // An endless tail has to come through the sum and the maximum as infinity.
    b->setTail (std::numeric_limits<double>::infinity());
    rig.host.publish (false);
    EXPECT_TRUE (std::isinf (rig.host.tailSeconds.load()));

    // A tail in a band above the band count does not count.
    b->setTail (0.0);
    rig.host.bandCount = 2;
    rig.host.publish (false);
    // C in band 2 is now outside the count, and band 0 gives 0.5 + 0.
    EXPECT_DOUBLE_EQ (rig.host.tailSeconds.load(), 0.5);
}

TEST (HostChains, RaisingTheBandCountKeepsUnchangedBandsUnlessTheAlignmentMoves)
{
    struct Case { int newBandLatency; bool othersKept; };
    // A new band without latency leaves the alignment at 0, so the three old chains are reused as
    // the same objects. With 128 samples each of them needs a wetAlign of 128 and is built anew.
    const Case cases[] = { { 0, true }, { 128, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("latency in the new band: " + juce::String (c.newBandLatency));
        HostRig rig;
        rig.host.prepare (48000.0, 512, 2, false);
        ASSERT_TRUE (rig.settle());
        if (c.newBandLatency > 0)
        {
            // Loaded while band 3 is not in use: nothing to hand over yet.
            ASSERT_NE (rig.load (3, 0, fake ("D", c.newBandLatency)), nullptr);
            EXPECT_EQ (takePending (rig.host), nullptr);
        }

        std::shared_ptr<osv::Host::Chain> before[3] = { rig.host.chains[0], rig.host.chains[1], rig.host.chains[2] };
        rig.host.bandCount = 4;
        rig.host.publish (false);

        auto* set = takePending (rig.host);
        ASSERT_NE (set, nullptr);
        EXPECT_EQ (set->bandCount, 4);
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ (set->chains[b] == before[b], c.othersKept) << "band " << b;
        ASSERT_NE (set->chains[3], nullptr);
        EXPECT_EQ (set->chains[3]->entries.size(), c.newBandLatency > 0 ? 1u : 0u);
        EXPECT_EQ (set->chains[0]->wetAlign.length, c.newBandLatency);
        EXPECT_EQ (set->chains[4], nullptr);
    }
}

TEST (HostChains, LoweringTheBandCountDropsTheChainsOfTheBandsLeft)
{
    HostRig rig;
    rig.host.bandCount = 4;
    rig.host.prepare (48000.0, 512, 2, false);
    ASSERT_TRUE (rig.settle());
    const auto kept = rig.host.chains[1];

    rig.host.bandCount = 2;
    rig.host.publish (false);

    auto* set = takePending (rig.host);
    ASSERT_NE (set, nullptr);
    EXPECT_EQ (set->bandCount, 2);
    EXPECT_EQ (set->chains[1], kept);
    for (int b = 2; b < osv::Host::kMaxBands; ++b)
    {
        EXPECT_EQ (set->chains[b], nullptr);
        // The Host gives up its own reference too; the current set still holds these chains until
        // it is retired.
        EXPECT_EQ (rig.host.chains[b], nullptr);
    }
}

TEST (HostChains, TwoPublishesBeforeTheAudioThreadLooksHandOverOnlyTheSecond)
{
    const int aliveBefore = FakePlugin::alive.load();
    {
        HostRig rig;
        rig.host.prepare (48000.0, 512, 2, false);
        ASSERT_TRUE (rig.settle());

        ASSERT_NE (rig.load (1, 0, fake ("A")), nullptr);
        // Removing A publishes again before any pickUp, so the first set is replaced without
        // having played.
        rig.host.remove (1, 0);

        // The first set held the only other reference: it was destroyed by the second publish.
        EXPECT_EQ (FakePlugin::alive.load(), aliveBefore);
        auto* second = takePending (rig.host);
        ASSERT_NE (second, nullptr);
        EXPECT_TRUE (second->chains[1]->entries.empty());
    }
    EXPECT_EQ (FakePlugin::alive.load(), aliveBefore);
}

TEST (HostChains, ManyLatencyReportsBetweenTwoTicksGiveOneRepublish)
{
    HostRig rig;
    rig.host.prepare (48000.0, 512, 2, false);
    auto* plugin = rig.load (0, 0, fake ("A"));
    ASSERT_NE (plugin, nullptr);
    // Leaves pending empty, so a set that appears there later comes from the latency reports.
    ASSERT_TRUE (rig.settle());
    const int reports = rig.latencyReports;

    // Each call changes the value, from 10 up to 100; the republish must use the last one.
    for (int i = 1; i <= 10; ++i)
        plugin->setLatencySamples (i * 10);

    // Reports only mark; the work waits for the timer.
    EXPECT_TRUE (rig.host.latencyDirty.load());
    EXPECT_EQ (takePending (rig.host), nullptr);

    rig.host.timerCallback();
    auto* set = takePending (rig.host);
    ASSERT_NE (set, nullptr);
    EXPECT_EQ (set->maxLatency, 100);
    EXPECT_EQ (rig.latencyReports, reports + 1);
    EXPECT_FALSE (rig.host.latencyDirty.load());

    ASSERT_TRUE (rig.settle());
    rig.host.timerCallback();
    EXPECT_EQ (takePending (rig.host), nullptr);
    EXPECT_EQ (rig.latencyReports, reports + 1);
}

TEST (HostChains, OnlyLatencyChangesOfPluginsStillInASlotAreHeard)
{
    HostRig rig;
    rig.host.prepare (48000.0, 512, 2, false);
    auto* plugin = rig.load (0, 0, fake ("A"));
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (rig.settle());  // the current set keeps the instance alive after its removal

    // A change notice that does not mention latency must leave the mark alone.
    plugin->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
    EXPECT_FALSE (rig.host.latencyDirty.load());

    rig.host.remove (0, 0);
    // 0 to 64 is a real change that a listener would hear of, so the clear flag shows that the
    // removal ended the listening.
    plugin->setLatencySamples (64);
    EXPECT_FALSE (rig.host.latencyDirty.load());
}

TEST (HostChains, AFullRetiredRingHoldsTheSwitchBackUntilTheTimerMakesRoom)
{
    const int aliveBefore = FakePlugin::alive.load();
    {
        HostRig rig;
        rig.host.prepare (48000.0, 512, 2, false);
        ASSERT_NE (rig.load (0, 0, fake ("A")), nullptr);
        ASSERT_TRUE (rig.settle());
        rig.host.timerCallback();  // an empty ring to start from
        const int start = rig.host.retiredRead.load();
        ASSERT_EQ (rig.host.retiredWrite.load(), start);

        // Every forced set switches at once and retires the one before it; nobody drains.
        const int capacity = osv::Host::kRetiredCapacity - 1;
        for (int i = 0; i < capacity; ++i)
        {
            // true makes a new set although no slot changed; with false, publish would hand
            // nothing over here.
            rig.host.publish (true);
            rig.host.pickUp();
        }
        // One place stays free so that full and empty can be told apart: when full, retiredWrite
        // stands one place behind retiredRead.
        EXPECT_EQ (rig.host.retiredWrite.load(), (start + capacity) % osv::Host::kRetiredCapacity);
        EXPECT_EQ (rig.host.retiredRead.load(), start);

        ASSERT_TRUE (rig.chunk (480));  // fades back in (no latency, so no hold)
        ASSERT_EQ (rig.host.fade[0], 1.0f);

        auto* before = rig.host.current;
        // The ring is full now, so this set gets as far as incoming and waits there while the old
        // one plays on.
        rig.host.publish (true);
        auto* waiting = takePending (rig.host);
        ASSERT_TRUE (rig.chunk (64));
        EXPECT_EQ (rig.host.current, before);
        EXPECT_EQ (rig.host.incoming, waiting);
        EXPECT_LT (rig.host.fade[0], 1.0f);  // the band that is about to change fades out meanwhile

        // Draining frees the places. The parked set then switches in the next chunk although its
        // band has faded for just 64 of 480 samples: what it waited for was room, not silence.
        rig.host.timerCallback();
        EXPECT_EQ (rig.host.retiredRead.load(), (start + capacity) % osv::Host::kRetiredCapacity);
        ASSERT_TRUE (rig.chunk (64));
        EXPECT_EQ (rig.host.current, waiting);
        EXPECT_EQ (rig.host.incoming, nullptr);

        rig.host.timerCallback();
        EXPECT_EQ (rig.host.retiredRead.load(), rig.host.retiredWrite.load());
    }
    EXPECT_EQ (FakePlugin::alive.load(), aliveBefore);
    EXPECT_EQ (FakePlugin::destroyedOnAudioThread.load(), 0);
}

TEST (HostChains, DestroyingTheHostReleasesEverySetAndInstance)
{
    const int aliveBefore = FakePlugin::alive.load();
    {
        HostRig rig;
        rig.host.prepare (48000.0, 512, 2, false);
        ASSERT_NE (rig.load (0, 0, fake ("A", 32)), nullptr);
        ASSERT_TRUE (rig.settle());
        ASSERT_NE (rig.load (1, 0, fake ("B")), nullptr);
        // 64 samples are too few for the 480-sample fade-out, so the set with B cannot switch yet.
        ASSERT_TRUE (rig.chunk (64));                       // parks the set in incoming
        ASSERT_NE (rig.load (2, 0, fake ("C")), nullptr);   // and one waits in pending
        // Publishes once more and so replaces the waiting set; A lives on through the sets made
        // before.
        rig.host.remove (0, 0);
        EXPECT_NE (rig.host.incoming, nullptr);
        EXPECT_NE (takePending (rig.host), nullptr);
        EXPECT_GT (FakePlugin::alive.load(), aliveBefore);
    }
    // The rig is gone here; the count returns to its start when the sets in current, incoming and
    // pending have released their instances.
    EXPECT_EQ (FakePlugin::alive.load(), aliveBefore);
}
