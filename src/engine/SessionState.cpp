// The processor's saved state: parameters, editor size, every band's plug-ins with their own
// state and switch, and the remembered crossover lists. Both calls run on the message thread.

#include "dsp/Cuts.h"
#include "engine/PluginProcessor.h"

namespace
{
constexpr int kMaxEditorSide = 20000;

// The framework's MemoryBlock text form starts with the byte count; a count that the text cannot
// hold is a damaged state, and must not become an allocation of that size.
juce::MemoryBlock decodeState (const juce::String& text)
{
    juce::MemoryBlock state;
    const int dot = text.indexOfChar ('.');
    if (dot <= 0 || dot > 10)
        return state;
    const auto count = text.substring (0, dot).getLargeIntValue();
    const auto available = (juce::int64) (text.length() - dot - 1) * 6 / 8;
    if (count < 0 || count > available + 1)
        return state;
    if (! state.fromBase64Encoding (text))
        state.reset();
    return state;
}

int decimalAttribute (const juce::XmlElement& e, const char* name, int fallback)
{
    return e.hasAttribute (name) ? e.getStringAttribute (name).getIntValue() : fallback;
}
} // namespace

void OskaveraAudioProcessor::restoreBands (const juce::XmlElement& bandsXml)
{
    for (auto& band : host.slots)
        for (auto& slot : band)
        {
            if (slot.instance != nullptr)
                slot.instance->removeListener (&host);
            slot = osv::SlotInfo();
        }

    // A later SLOT with the same indices wins; only the winner is instantiated, so a document with
    // thousands of repeated slots still creates at most one instance per slot.
    const juce::XmlElement* chosen[kMaxBands][osv::Host::kSlotsPerBand] {};
    for (auto* band : bandsXml.getChildIterator())
    {
        if (! band->getTagName().equalsIgnoreCase ("BAND") || ! band->hasAttribute ("index"))
            continue;
        const int b = decimalAttribute (*band, "index", -1);
        if (b < 0 || b >= kMaxBands)
            continue;
        for (auto* slot : band->getChildIterator())
        {
            if (! slot->getTagName().equalsIgnoreCase ("SLOT") || ! slot->hasAttribute ("index"))
                continue;
            const int s = decimalAttribute (*slot, "index", -1);
            if (s >= 0 && s < osv::Host::kSlotsPerBand && slot->getChildByName ("PLUGIN") != nullptr)
                chosen[b][s] = slot;
        }
    }

    for (int b = 0; b < kMaxBands; ++b)
        for (int s = 0; s < osv::Host::kSlotsPerBand; ++s)
        {
            const auto* slotXml = chosen[b][s];
            if (slotXml == nullptr)
                continue;
            const auto* pluginXml = slotXml->getChildByName ("PLUGIN");
            juce::PluginDescription description;
            description.loadFromXml (*pluginXml);
            const bool on = slotXml->getBoolAttribute ("on", true);
            const auto state = decodeState (pluginXml->getStringAttribute ("state"));

            if (host.factory != nullptr && description.name.isNotEmpty())
                if (auto instance = host.factory (description))
                {
                    if (state.getSize() > 0)
                        instance->setStateInformation (state.getData(), (int) state.getSize());
                    juce::String error;
                    if (host.load (b, s, std::move (instance), error, on))
                        continue;
                }

            // Missing, broken or refusing the layout: keep everything so it is saved back unchanged.
            auto& slot = host.slots[b][s];
            slot.description = description;
            slot.state = state;
            slot.on = on;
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
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    if (xml->hasAttribute ("uiW") && xml->hasAttribute ("uiH"))
    {
        const int width = decimalAttribute (*xml, "uiW", 0), height = decimalAttribute (*xml, "uiH", 0);
        if (width >= 1 && width <= kMaxEditorSide && height >= 1 && height <= kMaxEditorSide)
        {
            uiW.store (width);
            uiH.store (height);
        }
    }
    // The size lives in uiW/uiH, not in the parameter tree.
    xml->removeAttribute ("uiW");
    xml->removeAttribute ("uiH");

    if (auto* bandsXml = xml->getChildByName ("BANDS"))
    {
        restoreBands (*bandsXml);
        host.publish (false);
        xml->removeChildElement (bandsXml, true);
    }

    std::fill (std::begin (rememberedValid), std::end (rememberedValid), false);
    if (auto* cortes = xml->getChildByName ("CORTES"))
    {
        for (auto* list : cortes->getChildWithTagNameIterator ("N"))
        {
            const int bandCount = decimalAttribute (*list, "bandas", 0);
            if (bandCount < 2 || bandCount > 5)
                continue;
            auto* cuts = rememberedCuts[bandCount - 2];
            for (int i = 0; i < bandCount - 1; ++i)
                cuts[i] = list->getDoubleAttribute ("c" + juce::String (i), 1000.0);
            osv::ordenarCortes (cuts, bandCount - 1, 0);
            rememberedValid[bandCount - 2] = true;
        }
        xml->removeChildElement (cortes, true);
    }

    parameters.replaceState (juce::ValueTree::fromXml (*xml));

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
