// Slot operations of the Host: load and its errors, copy, move, toggle, remove, and preparation.

#include "HostRig.h"

#include <gtest/gtest.h>

using osvtest::FakePlugin;
using osvtest::HostRig;
using osvtest::fake;

namespace
{
// Each value narrows to one byte, so 0 to 255 is the useful range: 255 becomes the byte 0xFF
// whether or not char is signed, and zeros are kept because the block carries its own length.
juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (int v : values)
    {
        const auto b = (char) v;
        block.append (&b, 1);
    }
    return block;
}

// Fills a band from a pattern: a letter puts a placeholder of that name, '.' leaves the slot empty.
void fillBand (HostRig& rig, int band, const char* pattern)
{
    // The pattern is read once per slot with no length check, so it needs at least kSlotsPerBand
    // characters; a shorter one would be read past its end. Eight are used throughout.
    for (int s = 0; s < osv::Host::kSlotsPerBand; ++s)
    {
        // Resetting first drops whatever the slot held, an instance or a placeholder's state, so a
        // '.' really leaves a default slot.
        rig.host.slots[band][s] = osv::SlotInfo();
        if (pattern[s] != '.')
            rig.placeholder (band, s, juce::String::charToString ((juce::juce_wchar) pattern[s]));
    }
}
} // namespace

// Loads over a placeholder, so the checks cover both what the new instance receives (rate, block
// size, offline flag) and what the slot must forget.
TEST (HostSlots, LoadPreparesTheInstanceAndDescribesTheSlot)
{
    HostRig rig;
    rig.host.prepare (44100.0, 256, 2, true);
    // The old placeholder has three bytes of state so that the size check below proves load clears
    // them instead of leaving them beside the new instance.
    rig.placeholder (2, 5, "Old", bytes ({ 1, 2, 3 }));

    auto* plugin = rig.load (2, 5, fake ("Gain"), false);
    ASSERT_NE (plugin, nullptr);

    const auto& slot = rig.host.slots[2][5];
    EXPECT_EQ (slot.description.name, "Gain");
    EXPECT_EQ (slot.description.pluginFormatName, "Fake");
    EXPECT_EQ (slot.state.getSize(), 0u);
    EXPECT_FALSE (slot.on);
    EXPECT_EQ (slot.instance.get(), plugin);
    EXPECT_EQ (plugin->preparedRate, 44100.0);
    EXPECT_EQ (plugin->preparedBlock, 256);
    EXPECT_DOUBLE_EQ (plugin->getSampleRate(), 44100.0);
    EXPECT_EQ (plugin->getBlockSize(), 256);
    EXPECT_TRUE (plugin->isNonRealtime());
    // A load also publishes: a new set now waits in pending until the audio side picks it up.
    EXPECT_NE (rig.host.pending.load(), nullptr);
}

// Replacing a plug-in must also detach the Host as its listener, since the old instance can
// outlive its slot and still report changes.
TEST (HostSlots, LoadingOverAnInstanceStopsListeningToTheOldOne)
{
    HostRig rig;
    rig.host.prepare (48000.0, 512, 2, false);
    auto* old = rig.load (0, 0, fake ("Old"));
    ASSERT_NE (old, nullptr);
    rig.host.pickUp();  // the current set keeps the old instance alive

    ASSERT_NE (rig.load (0, 0, fake ("New")), nullptr);
    // JUCE tells listeners when the latency value changes, so a listener left on the old instance
    // would set latencyDirty here and cause a needless update.
    old->setLatencySamples (99);
    EXPECT_FALSE (rig.host.latencyDirty.load());
}

// Runs once in mono and once in stereo. An enabled side chain would add its channels to the input
// total, so a total equal to the host's width shows that only the main bus is left.
TEST (HostSlots, SideChainsAreSwitchedOffSoThePluginTakesTheHostLayout)
{
    for (int channels : { 1, 2 })
    {
        HostRig rig;
        rig.host.prepare (48000.0, 512, channels, false);
        auto options = fake ("Compressor");
        options.sideChain = true;
        auto* plugin = rig.load (0, 0, options);
        ASSERT_NE (plugin, nullptr) << channels;
        EXPECT_EQ (plugin->getTotalNumInputChannels(), channels);
        EXPECT_EQ (plugin->getTotalNumOutputChannels(), channels);
        EXPECT_FALSE (plugin->getBus (true, 1)->isEnabled());
    }
}

TEST (HostSlots, LoadRefusesMissingOrUnfitInstancesWithATextAndLeavesTheSlotAlone)
{
    using Accepts = FakePlugin::Accepts;
    // When null is true no instance is made and accepts goes unused; otherwise accepts decides
    // which layouts the fake refuses. The text depends on language and width, not on why the
    // layout was refused: monoOnly and noInput give the same stereo message.
    struct Case { bool english; int channels; bool null; Accepts accepts; const char* text; };
    const Case cases[] = {
        { true,  2, true,  Accepts::monoAndStereo, "Couldn't open the plugin" },
        { false, 2, true,  Accepts::monoAndStereo, "No se pudo abrir el plugin" },
        { true,  1, false, Accepts::stereoOnly,    "This plugin doesn't support mono" },
        { false, 1, false, Accepts::stereoOnly,    "Este plugin no acepta mono" },
        { true,  2, false, Accepts::monoOnly,      "This plugin doesn't support stereo" },
        { false, 2, false, Accepts::monoOnly,      u8"Este plugin no acepta estéreo" },
        { true,  2, false, Accepts::noInput,       "This plugin doesn't support stereo" },
        { true,  1, false, Accepts::noInput,       "This plugin doesn't support mono" },
    };

    // The count is taken before any instance exists, and every pass must come back to it.
    const int aliveBefore = FakePlugin::alive.load();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        HostRig rig;
        // 1 selects the English texts and 0 the Spanish ones, as the expected strings show.
        osv::prefs().cachedLanguage.store (c.english ? 1 : 0);
        rig.host.prepare (48000.0, 512, c.channels, false);
        // Settling empties pending before the attempt; without it, the null check at the end could
        // not tell a refused load from a set left over from prepare.
        ASSERT_TRUE (rig.settle());
        rig.placeholder (1, 3, "Kept", bytes ({ 7, 8 }), false);

        std::unique_ptr<juce::AudioPluginInstance> instance;
        if (! c.null)
        {
            auto options = fake ("Refused");
            options.accepts = c.accepts;
            instance = FakePlugin::make (options);
        }

        juce::String error;
        // The call asks for the slot to be on while the kept placeholder is off, so a refusal that
        // still wrote the flag would show below.
        EXPECT_FALSE (rig.host.load (1, 3, std::move (instance), error, true));
        EXPECT_EQ (error, juce::String::fromUTF8 (c.text));

        const auto& slot = rig.host.slots[1][3];
        EXPECT_EQ (slot.description.name, "Kept");
        EXPECT_EQ (slot.state, bytes ({ 7, 8 }));
        EXPECT_FALSE (slot.on);
        EXPECT_EQ (slot.instance, nullptr);
        EXPECT_EQ (rig.host.pending.load(), nullptr);
        // The local pointer is still in scope but was moved from, so the count only matches if
        // load itself destroyed the instance.
        EXPECT_EQ (FakePlugin::alive.load(), aliveBefore);  // the refused instance is discarded
    }
}

TEST (HostSlots, CopyMakesRoomByShiftingTowardsTheNearestEmptySlot)
{
    struct Case { const char* band; int toSlot; const char* expected; };
    // First row: the nearest empty slot to 2 is 5, so C, D and E move right and S lands at 2.
    // Third row: the gap at 1 is nearest to 4, so A, B and C move left and D, E and F stay. When
    // the target is empty, nothing moves.
    const Case cases[] = {
        { "ABCDE...", 2, "ABSCDE.." },
        { "ABCDEFG.", 7, "ABCDEFGS" },
        { "..ABCDEF", 4, ".ABCSDEF" },
        { "A.B.....", 0, "SAB....." },
        { "........", 5, ".....S.." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.band) + " to " + juce::String (c.toSlot));
        HostRig rig;
        rig.host.prepare (48000.0, 512, 2, false);
        // Zeros and values above 127 would expose a copy that treated the state as text.
        const auto state = bytes ({ 0, 255, 1, 128, 0, 7 });
        // The source is switched off so that the check on copied.on proves the flag travels too,
        // and it sits in another band so the shifting cannot touch it.
        rig.placeholder (0, 6, "Source", state, false);
        fillBand (rig, 1, c.band);

        juce::String error;
        ASSERT_TRUE (rig.host.copy (0, 6, 1, c.toSlot, error));
        EXPECT_EQ (rig.pattern (1), c.expected);

        // A placeholder is copied as it is, its state byte for byte.
        const auto& copied = rig.host.slots[1][c.toSlot];
        EXPECT_EQ (copied.description.name, "Source");
        EXPECT_EQ (copied.state, state);
        EXPECT_FALSE (copied.on);
        EXPECT_EQ (copied.instance, nullptr);
        EXPECT_EQ (rig.host.slots[0][6].description.name, "Source");
    }
}

// With no empty slot to shift towards, copy has to refuse before altering the band or publishing a
// set.
TEST (HostSlots, CopyIntoAFullBandFailsAndChangesNothing)
{
    HostRig rig;
    rig.host.prepare (48000.0, 512, 2, false);
    rig.placeholder (0, 0, "Source");
    fillBand (rig, 1, "ABCDEFGH");
    ASSERT_TRUE (rig.settle());

    juce::String error;
    EXPECT_FALSE (rig.host.copy (0, 0, 1, 3, error));
    EXPECT_EQ (error, "The band is full");
    EXPECT_EQ (rig.pattern (1), "ABCDEFGH");
    EXPECT_EQ (rig.host.pending.load(), nullptr);

    osv::prefs().cachedLanguage.store (0);
    EXPECT_FALSE (rig.host.copy (0, 0, 1, 3, error));
    EXPECT_EQ (error, juce::String::fromUTF8 (u8"La banda está llena"));
}

TEST (HostSlots, CopyOfAPluginCreatesAFreshInstanceWithTheSourceState)
{
    HostRig rig;
    rig.host.prepare (48000.0, 512, 2, false);
    juce::StringArray created;
    // The fake built here gets only the name, so the bytes 4, 5, 6 found in the copy can only have
    // been carried over from the source. The list of names proves that exactly one instance was
    // created.
    rig.host.factory = [&created] (const juce::PluginDescription& d) -> std::unique_ptr<juce::AudioPluginInstance> {
        created.add (d.name);
        return FakePlugin::make (osvtest::fake (d.name));
    };

    auto options = fake ("Eq", 16);
    options.state = bytes ({ 4, 5, 6 });
    auto* source = rig.load (0, 1, options, false);
    ASSERT_NE (source, nullptr);
    fillBand (rig, 2, "AB......");

    juce::String error;
    ASSERT_TRUE (rig.host.copy (0, 1, 2, 1, error)) << error;
    ASSERT_EQ (created.size(), 1);
    EXPECT_EQ (created[0], "Eq");
    EXPECT_EQ (rig.pattern (2), "AEB.....");

    const auto& copy = rig.host.slots[2][1];
    ASSERT_NE (copy.instance, nullptr);
    EXPECT_NE (copy.instance.get(), source);
    EXPECT_FALSE (copy.on);
    // A loaded slot keeps its state inside the instance; the slot's own block is empty, unlike a
    // placeholder's.
    EXPECT_EQ (copy.state.getSize(), 0u);
    EXPECT_EQ (static_cast<FakePlugin&> (*copy.instance).state(), bytes ({ 4, 5, 6 }));
    EXPECT_EQ (rig.host.slots[0][1].instance.get(), source);
    // The band holds A, E and B, but placeholders have nothing to run, so only the copied plug-in
    // becomes a chain entry.
    EXPECT_EQ (rig.host.chains[2]->entries.size(), 1u);
}

// Three ways for the new instance to fail: the rig's factory left as it is, a factory returning
// null, and one returning a plug-in whose layout is refused at load.
TEST (HostSlots, ACopyThatCannotBeLoadedRestoresTheDestinationBand)
{
    enum class Factory { none, returnsNull, returnsNoInput };
    struct Case { Factory factory; const char* error; };
    const Case cases[] = {
        { Factory::none, "Couldn't open the plugin" },
        { Factory::returnsNull, "Couldn't open the plugin" },
        { Factory::returnsNoInput, "This plugin doesn't support stereo" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.error);
        HostRig rig;
        rig.host.prepare (48000.0, 512, 2, false);
        if (c.factory == Factory::returnsNull)
            rig.host.factory = [] (const juce::PluginDescription&) { return std::unique_ptr<juce::AudioPluginInstance>(); };
        if (c.factory == Factory::returnsNoInput)
            rig.host.factory = [] (const juce::PluginDescription& d) -> std::unique_ptr<juce::AudioPluginInstance> {
                auto options = osvtest::fake (d.name);
                options.accepts = FakePlugin::Accepts::noInput;
                return FakePlugin::make (options);
            };

        ASSERT_NE (rig.load (0, 0, fake ("Source")), nullptr);
        fillBand (rig, 1, "AB.C....");
        // A real instance joins the placeholders so that the restored band is checked by pointer
        // as well as by letter. A successful copy to slot 1 would push B into the gap at 2; after
        // the failure the band must read AB.CZ... again.
        auto* inBand = rig.load (1, 4, fake ("Z"));
        ASSERT_NE (inBand, nullptr);
        ASSERT_TRUE (rig.settle());

        juce::String error;
        EXPECT_FALSE (rig.host.copy (0, 0, 1, 1, error));
        EXPECT_EQ (error, c.error);
        EXPECT_EQ (rig.pattern (1), "AB.CZ...");
        EXPECT_EQ (rig.host.slots[1][4].instance.get(), inBand);
        // The band was settled beforehand, so a null here means the failed copy handed no set to
        // the audio side.
        EXPECT_EQ (rig.host.pending.load(), nullptr);
    }
}

// Unlike copy, move shifts everything between the two places, empty slots included. From 1 to 6, B
// is taken out, slots 2 to 6 each step left, and B goes in at 6, giving ACDE..B. with both gaps
// kept.
TEST (HostSlots, MoveRotatesTheSlotsBetweenTheTwoPlaces)
{
    struct Case { int from, to; const char* expected; };
    const Case cases[] = {
        { 0, 3, "BCDAE..." },
        { 3, 0, "DABCE..." },
        { 1, 6, "ACDE..B." },
        { 2, 2, "ABCDE..." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " to " + juce::String (c.to));
        HostRig rig;
        rig.host.prepare (48000.0, 512, 2, false);
        fillBand (rig, 0, "ABCDE...");
        rig.host.move (0, c.from, c.to);
        EXPECT_EQ (rig.pattern (0), c.expected);
    }
}

TEST (HostSlots, MovingAPluginChangesTheChainOrder)
{
    HostRig rig;
    rig.host.prepare (48000.0, 512, 2, false);
    auto* a = rig.load (0, 0, fake ("A"));
    auto* b = rig.load (0, 2, fake ("B"));
    ASSERT_TRUE (a && b);

    // A goes from slot 0 to 5 and B steps from 2 to 1. Chain entries follow slot order without
    // gaps, so B is now entry 0 and A entry 1.
    rig.host.move (0, 0, 5);
    ASSERT_EQ (rig.host.chains[0]->entries.size(), 2u);
    EXPECT_EQ (rig.host.chains[0]->entries[0].instance.get(), b);
    EXPECT_EQ (rig.host.chains[0]->entries[1].instance.get(), a);
}

TEST (HostSlots, OnlySlotsWithAnInstanceCanBeSwitchedOff)
{
    HostRig rig;
    rig.host.prepare (48000.0, 512, 2, false);
    rig.placeholder (0, 0, "Missing");
    ASSERT_NE (rig.load (0, 1, fake ("A")), nullptr);
    ASSERT_TRUE (rig.settle());

    // Toggling a placeholder or an empty slot must do nothing at all: the flag stays on and no set
    // is published, which the settle above makes visible.
    rig.host.toggle (0, 0);
    rig.host.toggle (0, 2);
    EXPECT_TRUE (rig.host.slots[0][0].on);
    EXPECT_TRUE (rig.host.slots[0][2].on);
    EXPECT_EQ (rig.host.pending.load(), nullptr);

    rig.host.toggle (0, 1);
    EXPECT_FALSE (rig.host.slots[0][1].on);
    EXPECT_NE (rig.host.pending.load(), nullptr);
}

// Both slots start switched off, so finding them on afterwards shows that remove restores a
// default slot rather than just dropping the plug-in.
TEST (HostSlots, RemoveEmptiesTheSlotAndTheChain)
{
    HostRig rig;
    rig.host.prepare (48000.0, 512, 2, false);
    rig.placeholder (0, 0, "Missing", bytes ({ 1 }), false);
    ASSERT_NE (rig.load (0, 1, fake ("A", 32), false), nullptr);

    rig.host.remove (0, 0);
    rig.host.remove (0, 1);
    for (int s : { 0, 1 })
    {
        const auto& slot = rig.host.slots[0][s];
        EXPECT_TRUE (slot.isEmpty());
        EXPECT_EQ (slot.state.getSize(), 0u);
        EXPECT_TRUE (slot.on);
        EXPECT_EQ (slot.instance, nullptr);
    }
    EXPECT_TRUE (rig.host.chains[0]->entries.empty());
    EXPECT_EQ (rig.host.latency.load(), 0);
}

// Follows one refused and one accepted plug-in through a change of width: the first must survive
// as description, state and flag, the second must be prepared again in mono.
TEST (HostSlots, PreparingAsMonoTurnsAStereoOnlyPluginIntoAPlaceholderThatKeepsItsState)
{
    const int aliveBefore = FakePlugin::alive.load();
    HostRig rig;
    rig.host.prepare (48000.0, 512, 2, false);

    auto stereoOnly = fake ("Wide", 64);
    stereoOnly.accepts = FakePlugin::Accepts::stereoOnly;
    stereoOnly.state = bytes ({ 9, 0, 9 });
    ASSERT_NE (rig.load (1, 2, stereoOnly, false), nullptr);
    auto* flexible = rig.load (1, 4, fake ("Any"));
    ASSERT_NE (flexible, nullptr);
    ASSERT_TRUE (rig.settle());

    rig.host.prepare (44100.0, 128, 1, false);

    const auto& slot = rig.host.slots[1][2];
    EXPECT_TRUE (slot.isPlaceholder());
    EXPECT_EQ (slot.description.name, "Wide");
    // These bytes were held by the instance; prepare has to read them out before letting it go, or
    // the user's settings would be lost with it.
    EXPECT_EQ (slot.state, bytes ({ 9, 0, 9 }));
    EXPECT_FALSE (slot.on);
    EXPECT_EQ (flexible->getTotalNumOutputChannels(), 1);
    EXPECT_EQ (flexible->preparedRate, 44100.0);
    // The surviving plug-in is released exactly once between its two preparations.
    EXPECT_EQ (flexible->releases.load(), 1);
    EXPECT_EQ (rig.host.chains[1]->entries.size(), 1u);
    // The 64 samples reported by the dropped plug-in no longer count once it has left the chain.
    EXPECT_EQ (rig.host.latency.load(), 0);

    // The dropped instance goes once the audio thread has let go of the last set that ran it.
    ASSERT_TRUE (rig.settle());
    rig.host.timerCallback();
    // One more than at the start: the flexible plug-in remains and the stereo-only one is gone.
    EXPECT_EQ (FakePlugin::alive.load(), aliveBefore + 1);

    // Back to stereo: the placeholder stays until the plug-in is loaded anew.
    rig.host.prepare (48000.0, 512, 2, false);
    EXPECT_TRUE (rig.host.slots[1][2].isPlaceholder());
    EXPECT_EQ (rig.host.slots[1][2].state, bytes ({ 9, 0, 9 }));
}

// A prepared Host plays its new set in full from the first block: a prepare used to fade every band in.
TEST (HostSlots, PrepareReachesEveryInstanceAndStartsAForcedSetAtOnce)
{
    HostRig rig;
    rig.host.prepare (48000.0, 512, 2, false);
    auto* a = rig.load (0, 0, fake ("A", 10));
    auto* b = rig.load (4, 7, fake ("B"));
    ASSERT_TRUE (a && b);
    ASSERT_TRUE (rig.settle());
    ASSERT_NE (rig.load (1, 0, fake ("C")), nullptr);
    ASSERT_TRUE (rig.chunk (64));
    ASSERT_NE (rig.host.incoming, nullptr);  // a set parked while band 1 fades out

    rig.host.prepare (96000.0, 1024, 2, true);

    EXPECT_EQ (rig.host.incoming, nullptr);
    // The step is per sample, so 960 steps make a full fade: 10 ms at 96000 Hz. It has to be
    // recomputed whenever the rate changes.
    EXPECT_FLOAT_EQ (rig.host.fadeStep, 1.0f / 960.0f);
    for (auto* p : { a, b })
    {
        EXPECT_EQ (p->preparedRate, 96000.0);
        EXPECT_EQ (p->preparedBlock, 1024);
        EXPECT_TRUE (p->isNonRealtime());
    }
    // The forced set became current inside prepare, so nothing is left waiting for the audio side
    // to pick up.
    EXPECT_EQ (rig.host.pending.load(), nullptr);
    auto* set = rig.host.current;
    ASSERT_NE (set, nullptr);
    EXPECT_TRUE (set->force);
    // The 10 samples come from A in band 0.
    EXPECT_EQ (set->maxLatency, 10);
    EXPECT_EQ (set->chains[1]->entries.size(), 1u);  // the load that was still fading in
    for (int b = 0; b < osv::Host::kMaxBands; ++b)
    {
        // Full gain and no hold in every band mean no fade is left over from the interrupted
        // switch.
        EXPECT_EQ (rig.host.fade[b], 1.0f) << b;
        EXPECT_EQ (rig.host.hold[b], 0) << b;
    }
}

// What a save writes when it cannot reach the message thread: every slot edit at once, a plug-in's
// own change once the timer has read it again, a placeholder's kept state as it is.
TEST (HostSlots, TheSavedSlotsFollowEveryEditAndThePluginsOwnChanges)
{
    HostRig rig;
    rig.host.keepSavedSlots();
    rig.host.factory = [] (const juce::PluginDescription& d) { return FakePlugin::make (fake (d.name)); };
    auto options = fake ("A");
    options.state = bytes ({ 1 });
    auto* a = rig.load (0, 0, options);
    ASSERT_NE (a, nullptr);
    rig.placeholder (2, 3, "Gone", bytes ({ 7, 7 }), false);
    rig.host.publish (false);
    juce::String error;
    ASSERT_TRUE (rig.host.copy (0, 0, 1, 4, error)) << error;

    // Each entry as "band:slot name on state".
    auto saved = [&rig]
    {
        juce::StringArray list;
        for (const auto& e : rig.host.savedSlots.copy())
            list.add (juce::String (e.band) + ":" + juce::String (e.slot) + " " + e.description.name + " "
                      + (e.on ? "on " : "off ") + e.stateText);
        return list.joinIntoString (", ");
    };
    const auto one = bytes ({ 1 }).toBase64Encoding(), two = bytes ({ 2 }).toBase64Encoding();
    const auto kept = bytes ({ 7, 7 }).toBase64Encoding();
    EXPECT_EQ (saved(), "0:0 A on " + one + ", 1:4 A on " + one + ", 2:3 Gone off " + kept);

    rig.host.toggle (1, 4);
    rig.host.move (0, 0, 5);
    EXPECT_EQ (saved(), "0:5 A on " + one + ", 1:4 A off " + one + ", 2:3 Gone off " + kept);

    a->setStateInformation (bytes ({ 2 }).getData(), 1);
    a->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
    rig.host.timerCallback();
    rig.host.remove (1, 4);
    EXPECT_EQ (saved(), "0:5 A on " + two + ", 2:3 Gone off " + kept);
}
