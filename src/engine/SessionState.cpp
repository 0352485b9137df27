// The processor's saved state: parameters, editor size, every band's plug-ins with their own
// state and switch, and the remembered crossover lists. Hosts call both from a thread of their
// choosing; the work runs on the message thread, which owns the slots and the hosted instances.

#include "engine/PluginProcessor.h"
#include "engine/Parameters.h"
#include "session/SessionDocument.h"
#include "dsp/Cuts.h"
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
    osv::runOnMessageThread ([&] { saveOnMessageThread (destData); });
}

void OskaveraAudioProcessor::saveOnMessageThread (juce::MemoryBlock& destData)
{
    const PatientLock configuring (configurationLock);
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
    for (int b = 0; b < kMaxBands; ++b)
    {
        auto* band = bands->createNewChildElement ("BAND");
        band->setAttribute ("index", b);
        for (int s = 0; s < osv::Host::kSlotsPerBand; ++s)
        {
            const auto& slot = host.slots[b][s];
            if (slot.isEmpty())
                continue;
            osv::SlotEntry entry;
            entry.slot = s;
            entry.on = slot.on;
            entry.description = slot.description;
            // Why the slot holds no running plug-in, for whoever reads the session (the renderer's
            // summary); a restore ignores it and tries the plug-in again.
            if (slot.isPlaceholder())
                entry.unavailable = slot.unavailable;
            juce::MemoryBlock state;
            if (slot.instance != nullptr)
                slot.instance->getStateInformation (state);
            else
                state = slot.state;
            entry.stateText = state.toBase64Encoding();
            band->addChildElement (osv::slotElement (entry).release());
        }
    }
    xml->addChildElement (osv::cutsElement (rememberedCuts, rememberedValid).release());

    copyXmlToBinary (*xml, destData);
}

void OskaveraAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    int latency = -1;
    osv::runOnMessageThread ([&] { latency = restoreOnMessageThread (data, sizeInBytes); });
    // The host hears of the restored latency while it restores, on its own thread.
    if (latency >= 0)
        reportLatency (latency);
}

int OskaveraAudioProcessor::restoreOnMessageThread (const void* data, int sizeInBytes)
{
    osv::SessionDocument session;
    if (! session.read (data, sizeInBytes, parameters.state.getType().toString()))
        return -1;

    const PatientLock configuring (configurationLock);

    // Plug-ins are checked against the layout the host has set, which it sets before the state
    // arrives; prepareToPlay checks them again.
    host.channels = std::clamp (getTotalNumOutputChannels(), 1, 2);

    if (session.hasSize)
    {
        uiW.store (session.width);
        uiH.store (session.height);
    }

    if (session.hasBands)
    {
        restoreBands (session);
        host.publish (false);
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

    const int bandCount = requestedBandsNow();
    if (host.bandCount != bandCount)
    {
        host.bandCount = bandCount;
        host.publish (false);
    }

    configureRestored();
    return pendingLatency.load();
}

void OskaveraAudioProcessor::configureRestored()
{
    // The restored mode and band count replace the running ones at the next block, without the
    // switch-over that edits of a live configuration get; its kernels are ready before that block.
    const int mode = requestedModeNow();
    const int bands = requestedBandsNow();
    if (maxBlock > 0 && mode == 1)
    {
        double cuts[4];
        for (int k = 0; k < 4; ++k)
            cuts[k] = raw.cut[k]->load();
        osv::ordenarCortes (cuts, bands - 1, 0);
        for (int k = 0; k < bands - 1; ++k)
        {
            kernels.sharedCuts[k].store (cuts[k]);
            handKernel (k, cuts[k], preparedRate);
        }
    }
    restoredConfig.store (1 + mode * 8 + bands, std::memory_order_release);
    pendingLatency.store (host.latency.load() + (mode == 1 ? linearLatency.load() : 0));
}
