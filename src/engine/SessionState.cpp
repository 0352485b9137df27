// The processor's saved state: parameters, editor size, every band's plug-ins with their own
// state and switch, and the remembered crossover lists. Both calls run on the message thread.

#include "engine/PluginProcessor.h"
#include "engine/SessionDocument.h"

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

            if (host.factory != nullptr && saved.description.name.isNotEmpty())
                if (auto instance = host.factory (saved.description))
                {
                    if (saved.state.getSize() > 0)
                        instance->setStateInformation (saved.state.getData(), (int) saved.state.getSize());
                    juce::String error;
                    if (host.load (b, s, std::move (instance), error, saved.on))
                        continue;
                }

            // Missing, broken or refusing the layout: keep everything so it is saved back unchanged.
            auto& slot = host.slots[b][s];
            slot.description = saved.description;
            slot.state = saved.state;
            slot.on = saved.on;
            slot.instance.reset();
        }
}

void OskaveraAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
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
    for (int b = 0; b < kMaxBands; ++b)
    {
        auto* band = bands->createNewChildElement ("BAND");
        band->setAttribute ("index", b);
        for (int s = 0; s < osv::Host::kSlotsPerBand; ++s)
        {
            const auto& slot = host.slots[b][s];
            if (slot.description.name.isEmpty())
                continue;
            auto* slotXml = band->createNewChildElement ("SLOT");
            slotXml->setAttribute ("index", s);
            slotXml->setAttribute ("on", slot.on ? 1 : 0);

            juce::MemoryBlock state;
            if (slot.instance != nullptr)
                slot.instance->getStateInformation (state);
            else
                state = slot.state;
            auto plugin = slot.description.createXml();
            plugin->setAttribute ("state", state.toBase64Encoding());
            slotXml->addChildElement (plugin.release());
        }
    }

    auto* cortes = xml->createNewChildElement ("CORTES");
    for (int bandCount = 2; bandCount <= 5; ++bandCount)
    {
        if (! rememberedValid[bandCount - 2])
            continue;
        auto* list = cortes->createNewChildElement ("N");
        list->setAttribute ("bandas", bandCount);
        for (int i = 0; i < bandCount - 1; ++i)
            list->setAttribute ("c" + juce::String (i), rememberedCuts[bandCount - 2][i]);
    }

    copyXmlToBinary (*xml, destData);
}

void OskaveraAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    osv::SessionDocument session;
    if (! session.read (data, sizeInBytes, parameters.state.getType().toString()))
        return;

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

    parameters.replaceState (juce::ValueTree::fromXml (*session.parameters));

    // A project never opens with a difference signal on.
    for (const auto id : { "delta", "delta0", "delta1", "delta2", "delta3", "delta4" })
        if (auto* p = parameters.getParameter (id))
            p->setValueNotifyingHost (0.0f);

    const int bandCount = std::clamp (choiceIndex (raw.bands) + 2, 2, 5);
    if (host.bandCount != bandCount)
    {
        host.bandCount = bandCount;
        host.publish (false);
    }
}
