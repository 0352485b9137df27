// The processor's saved state: parameters, editor size, every band's plug-ins with their own
// state and switch, and the remembered crossover lists. Hosts call both from a thread of their
// choosing; the work runs on the message thread, which owns the slots and the hosted instances, or,
// while the host keeps that thread parked, without it: a save from the slots as the message thread
// last read them, a restore of the parameters at once and of the bands once the thread is free.

#include "engine/PluginProcessor.h"
#include "engine/Parameters.h"
#include "session/SessionDocument.h"
#include "hosting/MessageThreadCall.h"

#include <algorithm>
#include <cmath>

void OskaveraAudioProcessor::restoreBands (const osv::SessionDocument& session)
{
    for (auto& band : host.slots)
        for (auto& slot : band)
        {
            if (slot.instance != nullptr)
                slot.instance->removeListener (&host);
            slot = osv::SlotInfo();
        }

    for (int b = 0; b < kMaxBands; ++b)
        for (int s = 0; s < osv::Host::kSlotsPerBand; ++s)
        {
            const auto& saved = session.slots[b][s];
            if (! saved.present)
                continue;

            juce::String unavailable = osv::SlotInfo::kCannotLoad;
            if (host.factory != nullptr && saved.description.name.isNotEmpty())
                if (auto instance = host.factory (saved.description))
                {
                    if (saved.state.getSize() > 0)
                        instance->setStateInformation (saved.state.getData(), (int) saved.state.getSize());
                    juce::String error;
                    if (host.load (b, s, std::move (instance), error, saved.on, &unavailable))
                    {
                        // The description is made anew at every load; keeping the saved time keeps
                        // an unchanged session's bytes unchanged.
                        auto& loaded = host.slots[b][s].description;
                        if (loaded.createIdentifierString() == saved.description.createIdentifierString())
                            loaded.lastInfoUpdateTime = saved.description.lastInfoUpdateTime;
                        continue;
                    }
                }

            // Missing, broken or refusing the layout: keep everything so it is saved back unchanged.
            auto& slot = host.slots[b][s];
            slot.description = saved.description;
            slot.state = saved.state;
            slot.on = saved.on;
            slot.unavailable = unavailable;
            slot.instance.reset();
        }
}

void OskaveraAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (! osv::callOnMessageThread ([&] { saveOnMessageThread (destData); }))
        saveWithoutMessageThread (destData);
}

void OskaveraAudioProcessor::saveOnMessageThread (juce::MemoryBlock& destData)
{
    const PatientLock configuring (configurationLock);
    runDeferredSteps();
    // Every plug-in's state read now; what a save without the message thread writes, too.
    writeSession (destData, host.savedSlots.refresh (host.slots, true));
}

void OskaveraAudioProcessor::saveWithoutMessageThread (juce::MemoryBlock& destData)
{
    const PatientLock configuring (configurationLock);

    // The bands of a restore still waiting for the message thread, else the slots as the message
    // thread last read them. Parameters, size and remembered lists are read as they are.
    std::vector<osv::SlotEntry> slots;
    if (queuedRestore != nullptr && queuedRestore->hasBands)
    {
        for (int b = 0; b < kMaxBands; ++b)
            for (int s = 0; s < osv::Host::kSlotsPerBand; ++s)
                if (const auto& saved = queuedRestore->slots[b][s]; saved.present)
                {
                    osv::SlotEntry entry;
                    entry.band = b;
                    entry.slot = s;
                    entry.on = saved.on;
                    entry.description = saved.description;
                    entry.stateText = saved.state.toBase64Encoding();
                    slots.push_back (std::move (entry));
                }
    }
    else
    {
        slots = host.savedSlots.copy();
    }
    writeSession (destData, slots);
}

void OskaveraAudioProcessor::writeSession (juce::MemoryBlock& destData, const std::vector<osv::SlotEntry>& slots)
{
    auto xml = parameters.copyState().createXml();
    if (xml == nullptr)
        return;

    const int width = uiW.load(), height = uiH.load();
    if (width > 0 && height > 0)
    {
        xml->setAttribute ("uiW", width);
        xml->setAttribute ("uiH", height);
    }

    auto* bands = xml->createNewChildElement ("BANDS");
    juce::XmlElement* band[kMaxBands] {};
    for (int b = 0; b < kMaxBands; ++b)
    {
        band[b] = bands->createNewChildElement ("BAND");
        band[b]->setAttribute ("index", b);
    }
    for (const auto& entry : slots)
        if (entry.band >= 0 && entry.band < kMaxBands)
            band[entry.band]->addChildElement (osv::slotElement (entry).release());
    xml->addChildElement (osv::cutsElement (rememberedCuts, rememberedValid).release());

    copyXmlToBinary (*xml, destData);
}

void OskaveraAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    int latency = -1;
    if (! osv::callOnMessageThread ([&] { latency = restoreOnMessageThread (data, sizeInBytes); }))
        restoreWithoutMessageThread (data, sizeInBytes);
    // The host hears of the restored latency while it restores, on its own thread (of a queued
    // restore, from the message thread once it has run).
    if (latency >= 0)
        reportLatency (latency);
}

int OskaveraAudioProcessor::restoreOnMessageThread (const void* data, int sizeInBytes)
{
    osv::SessionDocument session;
    if (! session.read (data, sizeInBytes, parameters.state.getType().toString()))
        return -1;

    const PatientLock configuring (configurationLock);
    runDeferredSteps();
    restoreValues (session);
    restoreConfiguration (session);
    return pendingLatency.load();
}

void OskaveraAudioProcessor::restoreWithoutMessageThread (const void* data, int sizeInBytes)
{
    auto session = std::make_unique<osv::SessionDocument>();
    if (! session->read (data, sizeInBytes, parameters.state.getType().toString()))
        return;

    // The parameters now, so that the host reads back what it set; the bands, which need the hosted
    // plug-ins, and with them the mode and band count, when the message thread is free (the poll).
    const PatientLock configuring (configurationLock);
    restoreValues (*session);
    if (queuedRestore == nullptr || session->hasBands)
        queuedRestore = std::move (session);  // a later restore without bands keeps the queued bands
    deferredSteps.store (true, std::memory_order_release);
}

void OskaveraAudioProcessor::restoreValues (osv::SessionDocument& session)
{
    if (session.hasSize)
    {
        uiW.store (session.width);
        uiH.store (session.height);
    }

    for (int i = 0; i < 4; ++i)
    {
        rememberedValid[i] = session.cutsValid[i];
        std::copy (session.cuts[i], session.cuts[i] + 4, rememberedCuts[i]);
    }

    // A value that is not a finite number takes the parameter's default.
    for (auto* param : session.parameters->getChildWithTagNameIterator ("PARAM"))
        if (auto* target = parameters.getParameter (param->getStringAttribute ("id")))
            if (! std::isfinite (param->getDoubleAttribute ("value", 0.0)))
                param->setAttribute ("value", target->convertFrom0to1 (target->getDefaultValue()));

    parameters.replaceState (juce::ValueTree::fromXml (*session.parameters));

    // A project never opens with a difference signal on.
    for (const auto id : { "delta", "delta0", "delta1", "delta2", "delta3", "delta4" })
        if (auto* p = parameters.getParameter (id))
            p->setValueNotifyingHost (0.0f);
}

void OskaveraAudioProcessor::restoreConfiguration (const osv::SessionDocument& session)
{
    // Plug-ins are checked against the layout the host has set, which it sets before the state
    // arrives; prepareToPlay checks them again.
    host.channels = std::clamp (getTotalNumOutputChannels(), 1, 2);

    if (session.hasBands)
    {
        restoreBands (session);
        host.publish (false);
    }

    const int bandCount = requestedBandsNow();
    if (host.bandCount != bandCount)
    {
        host.bandCount = bandCount;
        host.publish (false);
    }

    configureRestored();
}

void OskaveraAudioProcessor::configureRestored()
{
    // The restored mode and band count replace the running ones at the next block, without the
    // switch-over that edits of a live configuration get; its kernels are ready before that block.
    const int mode = requestedModeNow();
    const int bands = requestedBandsNow();
    if (maxBlock > 0 && mode == 1)
        handKernelsFor (bands);
    restoredConfig.store (1 + mode * 8 + bands, std::memory_order_release);
    pendingLatency.store (latencyFor (mode));
}
