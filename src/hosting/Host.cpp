// Message-thread side of osv::Host: slot edits, preparation, building and publishing chain sets,
// and retiring the sets the audio thread has let go of.

#include "hosting/Host.h"
#include "hosting/SettledLatency.h"
#include "hosting/TwinLink.h"
#include "prefs/Prefs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace osv
{
namespace
{
// A hosted plug-in's latency as the chains count it: negative counts as 0, beyond the limit as the limit.
int clampLatency (int reported, int limit) noexcept
{
    // The inner jmax keeps the upper bound from falling below 0, which jlimit needs. With a limit
    // of 48000, a report of -5 gives 0 and one of 60000 gives 48000.
    return juce::jlimit (0, juce::jmax (0, limit), reported);
}

// A tail as it adds up: infinite stays infinite, negative or NaN reports count as none.
double usableTail (double seconds) noexcept
{
    return seconds > 0.0 ? seconds : 0.0;
}

// What a user is told when a plug-in cannot run in a band of this many channels.
juce::String refusalText (const juce::String& why, int channels)
{
    if (why == SlotInfo::kUnconnectedPorts)
        return tr ("Este plugin tiene puertos que OSKAVERA no puede conectar",
                   "This plugin has ports OSKAVERA can't connect");
    if (why == SlotInfo::kCannotLoad)
        return tr ("No se pudo abrir el plugin", "Couldn't open the plugin");
    return channels == 1 ? tr ("Este plugin no acepta mono", "This plugin doesn't support mono")
                         : tr ("Este plugin no acepta estéreo", "This plugin doesn't support stereo");
}
} // namespace

//==============================================================================
void Host::Delay::allocate (int newLength)
{
    length = juce::jmax (0, newLength);
    position = 0;
    // Even a delay of length 0 gets one sample of storage, so position 0 is a valid index.
    for (auto& buffer : buffers)
        buffer.assign ((size_t) juce::jmax (length, 1), 0.0f);
}

//==============================================================================
Host::Host()
{
    midi.ensureSize (kMidiBytes);
    allocateScratch (blockSize);
    startTimer (kRetireIntervalMs);
}

void Host::allocateScratch (int samples)
{
    scratch.setSize (ChannelPlan::kMaxChannels, samples);
    scratch.clear();
    for (int c = 0; c < ChannelPlan::kMaxChannels; ++c)
        scratchChannels[c] = scratch.getWritePointer (c);
}

Host::~Host()
{
    // The timer goes first, so that no callback walks the slots while they are being emptied.
    stopTimer();
    releaseAll();
    midi.clear();
}

// The sets are owned through raw pointers. This body runs before the members are destroyed, so the
// sets give up their shares in chains and instances before the instance list gives up its own.
Host::Leftovers::~Leftovers()
{
    for (auto* set : sets)
        delete set;
}

std::unique_ptr<Host::Leftovers> Host::takeAll()
{
    auto leftovers = std::make_unique<Leftovers>();
    for (auto& band : slots)
        for (auto& slot : band)
        {
            if (slot.instance != nullptr)
            {
                slot.link.reset();
                slot.instance->removeListener (this);
                leftovers->instances.push_back (std::move (slot.instance));
                if (slot.twin != nullptr)
                    leftovers->instances.push_back (std::move (slot.twin));
            }
            slot = SlotInfo();
        }

    currentRuns = false;
    for (auto* set : { std::exchange (current, nullptr), std::exchange (incoming, nullptr),
                       pending.exchange (nullptr, std::memory_order_acq_rel) })
        if (set != nullptr)
            leftovers->sets.push_back (set);

    int read = retiredRead.load (std::memory_order_relaxed);
    while (read != retiredWrite.load (std::memory_order_acquire))
    {
        if (auto* set = std::exchange (retired[read], nullptr))
            leftovers->sets.push_back (set);
        read = (read + 1) % kRetiredCapacity;
        retiredRead.store (read, std::memory_order_release);
    }

    for (auto& chain : chains)
        chain.reset();
    return leftovers;
}

bool Host::validSlot (int band, int slot) noexcept
{
    return band >= 0 && band < kMaxBands && slot >= 0 && slot < kSlotsPerBand;
}

//==============================================================================
juce::String Host::adopt (SlotInfo& slot, std::unique_ptr<juce::AudioPluginInstance> instance)
{
    // replan overwrites slot.instance, so this share keeps the old plug-in reachable until its
    // listener is removed. If replan refuses, the slot and that listener are still as they were.
    const auto previous = slot.instance;
    const std::shared_ptr<juce::AudioPluginInstance> first (std::move (instance));
    if (const auto why = replan (slot, first); why.isNotEmpty())
        return why;

    if (previous != nullptr)
        previous->removeListener (this);
    if (slot.twin != nullptr)
        startHosting (*slot.twin);
    startHosting (*first);
    // Listening starts after preparation, so latency reports made during it do not mark the
    // latency dirty. The publish that follows in load or prepare reads the latency directly.
    first->addListener (this);
    return {};
}

// Works the plan and the twin out in locals and changes the slot only once both have succeeded, so
// a refusal leaves the slot's fields untouched. It prepares nothing: the caller must run
// startHosting on the instance and on any twin.
juce::String Host::replan (SlotInfo& slot, const std::shared_ptr<juce::AudioPluginInstance>& first)
{
    ChannelPlan plan;
    if (const auto why = fitToBand (*first, channels, plan); why.isNotEmpty())
        return why;

    std::shared_ptr<juce::AudioPluginInstance> twin;
    // The factory is asked for a second instance only when the plan needs one. It is made from
    // slot.description, which must already describe the new plug-in.
    if (plan.twin && (twin = makeTwin (slot, plan)) == nullptr)
        return SlotInfo::kRefusesStereo;

    // The old link joins the old pair, so it goes before either of them is replaced.
    slot.link.reset();
    slot.instance = first;
    slot.twin = twin;
    slot.plan = plan;
    if (twin != nullptr)
        slot.link = std::make_shared<TwinLink> (first, twin);
    return {};
}

std::shared_ptr<juce::AudioPluginInstance> Host::makeTwin (const SlotInfo& slot, const ChannelPlan& plan) const
{
    if (! factory)
        return nullptr;

    std::shared_ptr<juce::AudioPluginInstance> twin = factory (slot.description);
    ChannelPlan own;
    // Both instances run with the same plan, so the twin must fit a mono band as 1 in and 1 out
    // with equal channel totals. If the first has a mono sidechain (2 inputs in total) and the
    // twin ends up with 1, the twin is turned down.
    if (twin == nullptr || fitToBand (*twin, 1, own).isNotEmpty() || own.ins != 1 || own.outs != 1
        || own.totalIns != plan.totalIns || own.totalOuts != plan.totalOuts)
        return nullptr;
    return twin;
}

bool Host::load (int band, int slot, std::unique_ptr<juce::AudioPluginInstance> instance,
                 juce::String& error, bool on, juce::String* refusalCode)
{
    // A null instance is an accepted input: callers pass on whatever the factory gave them and get
    // the error text from here.
    if (instance == nullptr)
    {
        error = tr ("No se pudo abrir el plugin", "Couldn't open the plugin");
        if (refusalCode != nullptr)
            *refusalCode = SlotInfo::kCannotLoad;
        return false;
    }

    if (! validSlot (band, slot))
    {
        jassertfalse;
        error = tr ("No se pudo abrir el plugin", "Couldn't open the plugin");
        return false;
    }

    auto& target = slots[band][slot];
    // The copy shares the old plug-in, so a refusal can put the whole slot back with that plug-in
    // still running. The description is replaced before adopt because makeTwin builds the second
    // instance from it.
    const auto previous = target;
    target.description = instance->getPluginDescription();
    if (const auto why = adopt (target, std::move (instance)); why.isNotEmpty())
    {
        target = previous;
        if (refusalCode != nullptr)
            *refusalCode = why;
        error = refusalText (why, channels);
        return false;
    }

    // Saved bytes are kept only while no instance runs. From here on the state is asked of the
    // plug-in itself.
    target.state.reset();
    target.unavailable.clear();
    target.on = on;

    publish (false);
    return true;
}

bool Host::copy (int fromBand, int fromSlot, int toBand, int toSlot, juce::String& error)
{
    if (! validSlot (fromBand, fromSlot) || ! validSlot (toBand, toSlot)
        || slots[fromBand][fromSlot].isEmpty())
    {
        jassertfalse;  // the editor only drags non-empty slots
        return false;
    }

    // Taken by value, because within one band the shifting below can move or overwrite the slot it
    // came from.
    const SlotInfo source = slots[fromBand][fromSlot];
    auto& row = slots[toBand];
    std::array<SlotInfo, kSlotsPerBand> undo;
    std::copy (std::begin (row), std::end (row), undo.begin());

    // Looks for the nearest empty slot from toSlot onwards. With toSlot 1 and slot 3 free, slots 1
    // and 2 move to 2 and 3, which leaves 1 empty.
    int freeSlot = -1;
    for (int s = toSlot; s < kSlotsPerBand && freeSlot < 0; ++s)
        if (row[s].isEmpty())
            freeSlot = s;
    // Searched only when nothing at or after toSlot is free. With toSlot 3 and slot 1 free, slots
    // 2 and 3 move to 1 and 2, so the copy still lands in 3.
    for (int s = toSlot - 1; s >= 0 && freeSlot < 0; --s)
        if (row[s].isEmpty())
            freeSlot = s;

    if (freeSlot < 0)
    {
        error = tr ("La banda está llena", "The band is full");
        return false;
    }

    // Bring the free slot to toSlot, shifting the slots in between one place towards it.
    if (freeSlot >= toSlot)
        std::rotate (row + toSlot, row + freeSlot, row + freeSlot + 1);
    else
        std::rotate (row + freeSlot, row + freeSlot + 1, row + toSlot + 1);

    if (source.instance != nullptr)
    {
        // The state comes from the running plug-in, so the copy starts with its present settings.
        // It is applied before load, which prepares the instance and reads its latency.
        juce::MemoryBlock state;
        source.instance->getStateInformation (state);

        std::unique_ptr<juce::AudioPluginInstance> created;
        if (factory)
            created = factory (source.description);
        if (created != nullptr)
            created->setStateInformation (state.getData(), (int) state.getSize());

        if (load (toBand, toSlot, std::move (created), error, source.on))
            return true;

        // load puts back only its target slot, so the shift of the others is undone here. Nothing
        // was published on this path, so the published chains still match the restored row.
        std::copy (undo.begin(), undo.end(), row);
        return false;
    }

    auto& target = row[toSlot];
    target.description = source.description;
    target.state = source.state;
    target.on = source.on;
    target.instance.reset();
    publish (false);
    return true;
}

void Host::move (int band, int fromSlot, int toSlot)
{
    if (fromSlot == toSlot || ! validSlot (band, fromSlot) || ! validSlot (band, toSlot))
        return;

    auto* row = slots[band];
    // Taking A B C as the first three slots, a move from 0 to 2 gives B C A and one from 2 to 0
    // gives C A B. The slots between keep their order.
    if (fromSlot < toSlot)
        std::rotate (row + fromSlot, row + fromSlot + 1, row + toSlot + 1);
    else
        std::rotate (row + toSlot, row + fromSlot, row + fromSlot + 1);

    publish (false);
}

void Host::toggle (int band, int slot)
{
    if (! validSlot (band, slot) || slots[band][slot].instance == nullptr)
        return;

    // The switch is part of what sameChain compares, so this band's chain is rebuilt. A plug-in
    // that is off still counts its latency, so toggling does not by itself shift the total.
    slots[band][slot].on = ! slots[band][slot].on;
    publish (false);
}

void Host::remove (int band, int slot)
{
    if (! validSlot (band, slot))
        return;

    auto& target = slots[band][slot];
    // Published chains hold their own shares, so the plug-in can outlive the slot. It must stop
    // reporting to the host now rather than when it is destroyed.
    if (target.instance != nullptr)
        target.instance->removeListener (this);

    target = SlotInfo();  // its link stops listening
    publish (false);
}

//==============================================================================
void Host::prepare (double newSampleRate, int newBlockSize, int outputChannels, bool isNonRealtime)
{
    prepareAudio (newSampleRate, newBlockSize);
    delete incoming;
    incoming = nullptr;
    prepareInstances (newSampleRate, newBlockSize, outputChannels, isNonRealtime);
    startAtOnce();
}

void Host::prepareAudio (double newSampleRate, int newBlockSize)
{
    if (newSampleRate > 0.0)
        fadeStep = (float) (1.0 / (kFadeSeconds * newSampleRate));
    allocateScratch (juce::jmax (1, newBlockSize));
    // The sets on their way and the one running (the audio thread's, and freed on the message
    // thread) are left where they are: the audio thread retires them unplayed.
    preparation.fetch_add (1, std::memory_order_acq_rel);
}

void Host::prepareInstances (double newSampleRate, int newBlockSize, int outputChannels, bool isNonRealtime)
{
    nonRealtime = isNonRealtime;
    for (auto& band : slots)
        for (auto& slot : band)
            for (auto* instance : { slot.instance.get(), slot.twin.get() })
                if (instance != nullptr)
                    instance->setNonRealtime (nonRealtime);

    const int oldChannels = channels;
    sampleRate = newSampleRate;
    blockSize = juce::jmax (1, newBlockSize);
    channels = juce::jlimit (1, 2, outputChannels);

    for (int b = 0; b < kMaxBands; ++b)
        for (int s = 0; s < kSlotsPerBand; ++s)
        {
            auto& slot = slots[b][s];
            if (slot.instance == nullptr)
            {
                // A plug-in that refused the old channel count may take the new one.
                if (channels != oldChannels && slot.isPlaceholder())
                    revive (b, s);
                continue;
            }

            slot.instance->releaseResources();
            if (slot.twin != nullptr)
                slot.twin->releaseResources();

            // The other width may need another shape, or a twin, or none.
            const auto why = channels != oldChannels ? replan (slot, slot.instance) : juce::String();

            if (why.isEmpty())
            {
                startHosting (*slot.instance);
                if (slot.twin != nullptr)
                    startHosting (*slot.twin);
            }
            else
            {
                // The plug-in cannot run at the new channel count: keep it as a placeholder with its state.
                slot.unavailable = why;
                slot.state.reset();
                slot.instance->getStateInformation (slot.state);
                slot.instance->removeListener (this);
                slot.link.reset();
                slot.twin.reset();
                slot.instance.reset();
            }
        }

    builtPreparation = preparation.load (std::memory_order_acquire);
    publish (true);
}

void Host::startAtOnce()
{
    // No block runs: the set just published becomes the running one without a fade or a hold. Its
    // delay lines are silent and every plug-in was just prepared, so nothing stale can come out and
    // playback is exact from its first sample.
    ChainSet* set = pending.exchange (nullptr, std::memory_order_acq_rel);
    if (set == nullptr)
        return;
    delete current;
    current = set;
    currentRuns = true;
    for (int b = 0; b < kMaxBands; ++b)
    {
        fade[b] = 1.0f;
        hold[b] = 0;
    }
}

//==============================================================================
std::shared_ptr<Host::Chain> Host::buildChain (int band, const int* entryLatencies, int bandLatency,
                                               int maxLatency) const
{
    // Builds a chain from the slots that hold an instance; empty slots and placeholders leave no
    // entry. The latencies are passed in by publish and not read again, so entries and sums cannot
    // disagree.
    auto chain = std::make_shared<Chain>();

    for (int s = 0; s < kSlotsPerBand; ++s)
    {
        const auto& slot = slots[band][s];
        if (slot.instance == nullptr)
            continue;

        Chain::Entry entry;
        entry.instance = slot.instance;
        entry.twin = slot.twin;
        entry.plan = slot.plan;
        entry.on = slot.on;
        entry.latency = entryLatencies[s];
        // Only a switched-off plug-in needs this delay, which stands in for its latency so that
        // the band's timing stays the same as with it on.
        entry.bypassDelay.allocate (entry.on ? 0 : entry.latency);
        chain->entries.push_back (std::move (entry));
    }

    // Each band is brought up to the slowest one. With band latencies of 100 and 300, the first
    // gets a dry delay of 100 and alignment delays of 200, the second 300 and 0, so both total
    // 300.
    chain->dryDelay.allocate (bandLatency);
    chain->wetAlign.allocate (maxLatency - bandLatency);
    chain->dryAlign.allocate (maxLatency - bandLatency);
    return chain;
}

// The remaining delays need no comparison: the band latency is the sum of the entry latencies,
// dryAlign has the length of wetAlign, and each bypass delay follows from the entry's switch and
// latency.
bool Host::sameChain (const Chain& a, const Chain& b) noexcept
{
    if (a.wetAlign.length != b.wetAlign.length || a.entries.size() != b.entries.size())
        return false;

    for (size_t i = 0; i < a.entries.size(); ++i)
        if (a.entries[i].instance != b.entries[i].instance
            || a.entries[i].twin != b.entries[i].twin
            || a.entries[i].plan != b.entries[i].plan
            || a.entries[i].on != b.entries[i].on
            || a.entries[i].latency != b.entries[i].latency)
            return false;

    return true;
}

void Host::publish (bool force)
{
    // Every change of the slots ends here, whether or not it changes a chain.
    if (savedSlotsKept)
        savedSlots.refresh (slots, false);

    const int limit = (int) (kMaxLatencySeconds * sampleRate);

    // Read every latency once, so that the sums and the entries agree even if a plug-in changes
    // its latency meanwhile (its report then brings another publish).
    int entryLatency[kMaxBands][kSlotsPerBand] {};
    int bandLatency[kMaxBands] {};
    int maxLatency = 0;
    double maxTail = 0.0;

    for (int b = 0; b < bandCount && b < kMaxBands; ++b)
    {
        double bandTail = 0.0;
        for (int s = 0; s < kSlotsPerBand; ++s)
        {
            const auto& instance = slots[b][s].instance;
            if (instance == nullptr)
                continue;

            entryLatency[b][s] = clampLatency (instance->getLatencySamples(), limit);
            bandLatency[b] += entryLatency[b][s];
            bandTail += usableTail (instance->getTailLengthSeconds());
        }
        maxLatency = juce::jmax (maxLatency, bandLatency[b]);
        maxTail = juce::jmax (maxTail, bandTail);
    }

    tailSeconds.store (maxTail);

    auto set = std::make_unique<ChainSet>();
    set->maxLatency = maxLatency;
    set->bandCount = bandCount;
    set->force = force;
    set->preparation = builtPreparation;
    bool unchanged = ! force;

    for (int b = 0; b < kMaxBands; ++b)
    {
        if (b < bandCount)
        {
            auto chain = buildChain (b, entryLatency[b], bandLatency[b], maxLatency);
            if (! force && chains[b] != nullptr && sameChain (*chains[b], *chain))
            {
                set->chains[b] = chains[b];  // keeps its delay contents; the band is not faded
            }
            else
            {
                set->chains[b] = std::move (chain);
                unchanged = false;
            }
        }
        else if (chains[b] != nullptr)
        {
            unchanged = false;
        }
    }

    if (unchanged)
        return;

    for (int b = 0; b < kMaxBands; ++b)
        chains[b] = set->chains[b];

    // A set still waiting here was never taken by the audio thread: it is ours to destroy.
    delete pending.exchange (set.release(), std::memory_order_acq_rel);

    const int previous = latency.exchange (maxLatency);
    if (previous != maxLatency && onLatency)
        onLatency (maxLatency);
}

//==============================================================================
void Host::drainRetired()
{
    int read = retiredRead.load (std::memory_order_relaxed);
    while (read != retiredWrite.load (std::memory_order_acquire))
    {
        ChainSet* set = retired[read];
        // The entry is cleared before the read index is released, so the place is given back only
        // once this side has finished with it.
        retired[read] = nullptr;
        read = (read + 1) % kRetiredCapacity;
        retiredRead.store (read, std::memory_order_release);

        if (set == nullptr)
            break;
        // Releases its chains; chains and instances nobody else holds are destroyed here.
        delete set;
    }
}

void Host::timerCallback()
{
    drainRetired();

    for (auto& band : slots)
        for (auto& slot : band)
            if (slot.link != nullptr)
                slot.link->sync();

    if (latencyDirty.exchange (false, std::memory_order_acq_rel))
        publish (false);

    // A plug-in that changed itself (its own window, a program) is read again, not at every move of
    // a knob but often enough that a save without the message thread is at most this far behind.
    const auto now = juce::Time::getMillisecondCounter();
    if (savedSlotsKept && savedSlots.hasChanges() && now - changedStatesReadMs >= kChangedStatesMs)
    {
        changedStatesReadMs = now;
        savedSlots.refresh (slots, false);
    }
}

void Host::keepSavedSlots()
{
    savedSlotsKept = true;
    savedSlots.refresh (slots, false);
}

void Host::audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details)
{
    if (details.latencyChanged)
        latencyDirty.store (true, std::memory_order_release);
    if (details.programChanged || details.nonParameterStateChanged || details.parameterInfoChanged)
        savedSlots.noteChange (processor);
}

void Host::audioProcessorParameterChanged (juce::AudioProcessor* processor, int, float)
{
    savedSlots.noteChange (processor);
}
void Host::revive (int band, int slot)
{
    if (! factory)
        return;

    auto& target = slots[band][slot];
    auto instance = factory (target.description);
    if (instance == nullptr)
        return;
    if (target.state.getSize() > 0)
        instance->setStateInformation (target.state.getData(), (int) target.state.getSize());
    if (const auto why = adopt (target, std::move (instance)); why.isNotEmpty())
    {
        target.unavailable = why;
        return;
    }

    target.state.reset();
    target.unavailable.clear();
}

void Host::startHosting (juce::AudioPluginInstance& instance)
{
    instance.setNonRealtime (nonRealtime);
    // The rate and block size are set first, so a plug-in that asks for them inside prepareToPlay
    // gets the new values.
    instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance.prepareToPlay (sampleRate, blockSize);
    prime (instance);
}

//==============================================================================
void Host::prime (juce::AudioPluginInstance& instance) const
{
    // JUCE's VST3 hosting sizes its channel-pointer tables in the first block after
    // prepareToPlay; run that block here on a silent buffer, so the audio thread never allocates.
    const int numChannels = std::max ({ instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels(), 1 });
    // One buffer serves as input and output, so it needs the larger of the two totals: 4 inputs
    // and 2 outputs take 4 channels.
    juce::AudioBuffer<float> silence (numChannels, blockSize);
    silence.clear();
    juce::MidiBuffer noMidi;
    instance.processBlock (silence, noMidi);
    // The chains are built from the latency the plug-in has now, not the one it had before it was
    // activated: a report that came later would rebuild (and fade) the band once audio runs.
    settleLatency (instance);
}
} // namespace osv
