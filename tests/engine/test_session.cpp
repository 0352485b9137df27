// The saved session: what the host stores in its project and gets back.

#include "engine/ProcessorRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using enginetest::Rig;

namespace
{
// Takes the same route a DAW does: the processor fills a memory block, and JUCE's binary XML
// format is decoded from it. A block that lacks JUCE's header or holds broken XML gives null, so
// callers that look inside check the pointer first.
std::unique_ptr<juce::XmlElement> save (OskaveraAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// The inverse of save(): the XML is packed into JUCE's binary form first, so the processor decodes
// it itself, just as it would decode a block from a DAW.
void restore (OskaveraAudioProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// A parse failure is recorded together with the offending text, but the null pointer is still
// returned. Tests that dereference the result at once must therefore pass well-formed XML.
std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    auto xml = juce::parseXML (text);
    EXPECT_NE (xml, nullptr) << text;
    return xml;
}

// A description records when it was made; that moment is not part of what a session keeps.
std::unique_ptr<juce::XmlElement> withoutTimes (const juce::XmlElement* e)
{
    // Works on a deep copy, because stripping removes attributes and the callers still print and
    // compare the original tree.
    auto copy = std::make_unique<juce::XmlElement> (*e);
    // The lambda has to call itself for the children, which it can do only through a named
    // std::function captured by reference.
    std::function<void (juce::XmlElement&)> strip = [&] (juce::XmlElement& x)
    {
        x.removeAttribute ("infoUpdateTime");
        x.removeAttribute ("fileTime");
        for (auto* child : x.getChildIterator())
            strip (*child);
    };
    strip (*copy);
    return copy;
}


bool haveBundle() { return juce::String (OSV_PLUGIN_BUNDLE).isNotEmpty(); }

// Returns the built plug-in already prepared at 48 kHz with blocks of 512. A failed load is
// reported with JUCE's error text and returned as null, so the calling test has to stop itself
// with an ASSERT.
std::unique_ptr<juce::AudioPluginInstance> loadBundle()
{
    juce::String error;
    auto plugin = osvtest::loadPlugin (juce::File (OSV_PLUGIN_BUNDLE), 48000.0, 512, &error);
    EXPECT_NE (plugin, nullptr) << error;
    if (plugin != nullptr)
        plugin->prepareToPlay (48000.0, 512);
    return plugin;
}

// Finds a slot by its "index" attributes, not by its position among the children, since empty
// slots are not written. Slot 7 of a band can thus be the band's first child. The result points
// into root and is valid only as long as root is; null means that there is no such slot.
const juce::XmlElement* slotXml (const juce::XmlElement& root, int band, int slot)
{
    auto* bands = root.getChildByName ("BANDS");
    if (bands == nullptr)
        return nullptr;
    // getIntAttribute gives 0 for an attribute that is absent, so an element without an index
    // would be found here as number 0.
    for (auto* b : bands->getChildIterator())
        if (b->getIntAttribute ("index") == band)
            for (auto* s : b->getChildIterator())
                if (s->getIntAttribute ("index") == slot)
                    return s;
    return nullptr;
}

// A slot naming a plug-in that is not installed: it can only ever be a placeholder.
// An LV2 one names its plug-in by URI where a VST3 one has a path.
juce::String missingSlot (int index, const juce::String& on, const juce::String& state, bool lv2 = false)
{
    const juce::String where = lv2 ? "format=\"LV2\" file=\"urn:oskavera:nowhere:missing-reverb\""
                                   : "format=\"VST3\" file=\"/nowhere/MissingReverb.vst3\"";
    // An empty "on" leaves the attribute out altogether instead of writing on="", which lets a
    // test check what a slot without a switch restores to.
    return "<SLOT index=\"" + juce::String (index) + "\"" + (on.isEmpty() ? juce::String() : " on=\"" + on + "\"")
           + "><PLUGIN name=\"Missing Reverb\" " + where + " category=\"Fx\" manufacturer=\"Nobody\" version=\"1.0\""
             " uniqueId=\"1234abcd\" isInstrument=\"0\" numInputs=\"2\" numOutputs=\"2\""
             " isShell=\"0\" hasARAExtension=\"0\" uid=\"1234abcd\" state=\"" + state + "\"/></SLOT>";
}

// Builds a session whose slots all sit in band 0. "rest" follows BANDS as further children of the
// root, and "root" can be replaced to test the check of the root name.
juce::String document (const juce::String& rootAttributes, const juce::String& bands, const juce::String& rest = {},
                       const juce::String& root = "OSKAVERA")
{
    return "<" + root + " " + rootAttributes + "><BANDS><BAND index=\"0\">" + bands + "</BAND></BANDS>" + rest + "</" + root + ">";
}
} // namespace

TEST (SessionState, EmptyBandsSaveAndRestore)
{
    Rig a;
    a.set ("cut1", 300.0f);
    a.set ("level2", -3.0f);
    a.set ("mix1", 42.5f);
    auto xml = save (*a.processor);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "OSKAVERA");
    // The 2 are BANDS and CORTES, which are written even when they have nothing to hold.
    EXPECT_EQ (xml->getNumChildElements(), 39 + 2);
    auto* bands = xml->getChildByName ("BANDS");
    ASSERT_NE (bands, nullptr);
    // All five bands get an element although none holds a plug-in.
    EXPECT_EQ (bands->getNumChildElements(), 5);
    for (auto* band : bands->getChildIterator())
        EXPECT_EQ (band->getNumChildElements(), 0);
    ASSERT_NE (xml->getChildByName ("CORTES"), nullptr);
    EXPECT_EQ (xml->getChildByName ("CORTES")->getNumChildElements(), 0);
    // Nobody has set an editor size on this rig, so none is written.
    EXPECT_FALSE (xml->hasAttribute ("uiW"));

    Rig b;
    restore (*b.processor, *xml);
    // "cut2" was not touched, so it shows that a parameter left alone also agrees after the
    // restore.
    for (auto* id : { "cut1", "level2", "mix1", "cut2" })
        EXPECT_EQ (b.processor->parameters.getParameter (id)->getValue(), a.processor->parameters.getParameter (id)->getValue()) << id;
    // With false as the second argument, the order of the attributes has to match as well as their
    // values.
    EXPECT_TRUE (save (*b.processor)->isEquivalentTo (xml.get(), false));
}

TEST (SessionState, HostedPluginsComeBackWithTheirStateThroughTheBundle)
{
    if (! haveBundle())
        GTEST_SKIP() << "built without the plug-in";
    // A session made in one OSKAVERA ...
    Rig maker;
    ASSERT_TRUE (maker.load (0, 0, "OsvGain"));
    ASSERT_TRUE (maker.load (0, 2, "OsvLatency64"));
    ASSERT_TRUE (maker.load (2, 7, "OsvGain"));
    ASSERT_TRUE (maker.load (4, 1, "OsvLatency256"));
    // The two copies of OsvGain get different values, so that states swapped between slots, or one
    // state written twice, would be noticed below.
    maker.processor->host.slots[0][0].instance->getParameters()[0]->setValueNotifyingHost (0.3f);
    maker.processor->host.slots[2][7].instance->getParameters()[0]->setValueNotifyingHost (0.9f);
    osvtest::pumpMessages (50);
    // The slot was on after loading, so this switches it off. The plug-in stays in place, and both
    // the saved switch and the latency are checked further down.
    maker.processor->host.toggle (0, 2);
    maker.processor->uiW = 960;
    maker.processor->uiH = 630;
    auto saved = save (*maker.processor);
    ASSERT_NE (saved, nullptr);
    // Makes sure that the two settings really reached the saved states; otherwise the comparison
    // after the round trip would prove little.
    EXPECT_NE (slotXml (*saved, 0, 0)->getChildByName ("PLUGIN")->getStringAttribute ("state"),
               slotXml (*saved, 2, 7)->getChildByName ("PLUGIN")->getStringAttribute ("state"));
    EXPECT_EQ (slotXml (*saved, 0, 2)->getIntAttribute ("on"), 0);

    // ... opened by a DAW in the built plug-in and saved again gives the same bands.
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);
    // A hosted plug-in gets its state inside the host's own envelope, not as the bare block that
    // restore() uses. That is why it is wrapped here and unwrapped again after saving.
    const auto hosted = osvtest::wrapForHostedState (*saved);
    plugin->setStateInformation (hosted.getData(), (int) hosted.getSize());
    juce::MemoryBlock again;
    plugin->getStateInformation (again);
    // JUCE's wrapper tells a host of a latency change through the plug-in's message thread, and
    // JUCE's host takes it on its own message loop.
    osvtest::pumpMessages (50);
    auto roundTrip = osvtest::unwrapHostedState (again);
    ASSERT_NE (roundTrip, nullptr);
    EXPECT_TRUE (withoutTimes (roundTrip->getChildByName ("BANDS"))->isEquivalentTo (withoutTimes (saved->getChildByName ("BANDS")).get(), false))
        << roundTrip->getChildByName ("BANDS")->toString() << "\n----\n" << saved->getChildByName ("BANDS")->toString();
    EXPECT_EQ (roundTrip->getIntAttribute ("uiW"), 960);
    EXPECT_EQ (roundTrip->getIntAttribute ("uiH"), 630);
    // Band 0's switched-off 64-sample plug-in still counts; band 4 is beyond the three bands in use.
    EXPECT_EQ (plugin->getLatencySamples(), 64);
}

TEST (SessionState, AMissingPluginSurvivesAHundredCyclesByteForByte)
{
    if (! haveBundle())
        GTEST_SKIP() << "built without the plug-in";
    juce::MemoryBlock original;
    // Appends the first byte of i, which on a little-endian machine is i modulo 256. The 1000
    // bytes therefore run through all 256 values, zeros included, so a state cut at a zero byte or
    // treated as text would show.
    for (int i = 0; i < 1000; ++i)
        original.append (&i, 1);
    // JUCE's form of base64 puts the byte count and a dot in front, so this text starts with
    // "1000.".
    const auto state = original.toBase64Encoding();
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);
    for (const bool lv2 : { false, true })
    {
        SCOPED_TRACE (lv2 ? "LV2" : "VST3");
        auto xml = parse (document ("", missingSlot (3, "0", state, lv2)));
        auto hosted = osvtest::wrapForHostedState (*xml);
        // Each cycle restores what the one before it saved, so even a tiny change per save would
        // add up over 100 rounds.
        for (int cycle = 0; cycle < 100; ++cycle)
        {
            plugin->setStateInformation (hosted.getData(), (int) hosted.getSize());
            plugin->getStateInformation (hosted);
        }
        auto last = osvtest::unwrapHostedState (hosted);
        ASSERT_NE (last, nullptr);
        const auto* slot = slotXml (*last, 0, 3);
        ASSERT_NE (slot, nullptr);
        const auto* saved = slot->getChildByName ("PLUGIN");
        EXPECT_EQ (saved->getStringAttribute ("state"), state);
        EXPECT_EQ (saved->getStringAttribute ("name"), "Missing Reverb");
        EXPECT_EQ (saved->getStringAttribute ("format"), lv2 ? "LV2" : "VST3");
        EXPECT_EQ (saved->getStringAttribute ("file"), lv2 ? "urn:oskavera:nowhere:missing-reverb" : "/nowhere/MissingReverb.vst3");
        EXPECT_EQ (slot->getIntAttribute ("on"), 0);
    }
}

TEST (SessionState, EditorSizeOnlyFromSensibleValues)
{
    Rig rig;
    // Sets a known good size first; each bad pair below must leave exactly this one in place.
    restore (*rig.processor, *parse (document ("uiW=\"800\" uiH=\"600\"", "")));
    // Width and height count only as a pair: a width of 900 without a usable height must not
    // change the width either. 20001 lies just above the largest accepted width, which is tried
    // further down.
    const char* bad[] = { "uiW=\"0\" uiH=\"600\"", "uiW=\"-5\" uiH=\"600\"", "uiW=\"20001\" uiH=\"600\"",
                          "uiW=\"900\"", "uiW=\"900\" uiH=\"0\"" };
    for (const char* attributes : bad)
    {
        restore (*rig.processor, *parse (document (attributes, "")));
        EXPECT_EQ (rig.processor->uiW.load(), 800) << attributes;
        EXPECT_EQ (rig.processor->uiH.load(), 600) << attributes;
    }
    restore (*rig.processor, *parse (document ("uiW=\"20000\" uiH=\"1\"", "")));
    EXPECT_EQ (rig.processor->uiW.load(), 20000);
    EXPECT_EQ (rig.processor->uiH.load(), 1);
}

TEST (SessionState, SlotSwitchReadsLikeABoolean)
{
    // The empty text makes missingSlot() leave the attribute out, so that row checks the default,
    // which is on. The last row shows that a leading space does not matter.
    const std::pair<const char*, bool> cases[] = { { "false", false }, { "0", false }, { "no", false },
                                                   { "", true }, { "1", true }, { "true", true }, { " yes", true } };
    for (const auto& [text, on] : cases)
    {
        Rig rig;
        // The state "0." stands for zero bytes in JUCE's base64 form.
        restore (*rig.processor, *parse (document ("", missingSlot (1, text, "0."))));
        const auto& slot = rig.processor->host.slots[0][1];
        EXPECT_EQ (slot.description.name, "Missing Reverb");
        // With no instance but a description, the slot is a placeholder and can be saved again
        // with the data it came with.
        EXPECT_EQ (slot.instance, nullptr);
        EXPECT_EQ (slot.on, on) << "'" << text << "'";
    }
}

TEST (SessionState, RememberedCrossoversComeBackOrAreCleared)
{
    Rig rig;
    // Four bands need three crossovers, and c1 is left out on purpose. The entry for seven bands
    // must be dropped, as the count of one saved element confirms.
    restore (*rig.processor, *parse (document ("", "", "<CORTES><N bandas=\"4\" c0=\"150\" c2=\"9000\"/><N bandas=\"7\" c0=\"1\"/></CORTES>")));
    const double* four = rig.processor->getRememberedCuts (4);
    ASSERT_NE (four, nullptr);
    // A missing crossover becomes 1000 Hz, and the list is ordered.
    EXPECT_DOUBLE_EQ (four[0], 150.0);
    EXPECT_DOUBLE_EQ (four[1], 1000.0);
    EXPECT_DOUBLE_EQ (four[2], 9000.0);
    EXPECT_EQ (rig.processor->getRememberedCuts (5), nullptr);
    auto saved = save (*rig.processor);
    ASSERT_EQ (saved->getChildByName ("CORTES")->getNumChildElements(), 1);
    // The filled-in value is written out, so the next load finds a complete list.
    EXPECT_EQ (saved->getChildByName ("CORTES")->getChildElement (0)->getStringAttribute ("c1"), "1000.0");

    // A session without CORTES must clear the list, or crossovers from the previous session would
    // carry over into this one.
    restore (*rig.processor, *parse (document ("", "")));
    EXPECT_EQ (rig.processor->getRememberedCuts (4), nullptr);
}

TEST (SessionState, DeltaSwitchesAreOffAfterRestoreAndBandsApplyAtOnce)
{
    Rig source;
    source.set ("delta2", 1.0f);
    source.set ("delta", 1.0f);
    source.set ("bands", 3.0f);  // 5 bands, crossovers as derived by the band change
    // Runs the pending band change now. If it ran after the next line, the derived crossovers
    // could overwrite the 500 Hz set by hand.
    source.processor->handleAsyncUpdate();
    source.set ("cut2", 500.0f);  // and one moved by hand afterwards
    auto saved = save (*source.processor);

    Rig rig;
    restore (*rig.processor, *saved);
    EXPECT_EQ (rig.processor->parameters.getParameter ("delta2")->getValue(), 0.0f);
    EXPECT_EQ (rig.processor->parameters.getParameter ("delta")->getValue(), 0.0f);
    // Read before any message has been pumped: the restore itself must apply the band count and
    // not leave it to a later update.
    EXPECT_EQ (rig.processor->host.bandCount, 5);
    osvtest::pumpMessages (100);  // the async update finds nothing left to derive
    auto* cut2 = rig.processor->parameters.getParameter ("cut2");
    // The parameter stores a value from 0 to 1; converting it to Hz and back costs a little
    // precision, hence the tolerance.
    EXPECT_NEAR (cut2->convertFrom0to1 (cut2->getValue()), 500.0f, 0.1f);
}

TEST (SessionState, RootNameIsCheckedIgnoringCase)
{
    Rig rig;
    restore (*rig.processor, *parse (document ("uiW=\"640\" uiH=\"480\"", "", {}, "oskavera")));
    EXPECT_EQ (rig.processor->uiW.load(), 640);
    // A foreign root name must refuse the whole document, so both the size and the slot are
    // checked: the width stays at 640 and no placeholder appears.
    restore (*rig.processor, *parse (document ("uiW=\"700\" uiH=\"500\"", missingSlot (0, "1", "0."), {}, "OTHERPLUGIN")));
    EXPECT_EQ (rig.processor->uiW.load(), 640);
    EXPECT_TRUE (rig.processor->host.slots[0][0].description.name.isEmpty());
}

TEST (SessionState, DamagedInputNeverCrashesOrAllocatesWithoutBound)
{
    Rig rig;
    ASSERT_TRUE (rig.load (1, 0, "OsvGain"));
    auto good = save (*rig.processor);
    juce::MemoryBlock goodBlock;
    rig.processor->getStateInformation (goodBlock);

    // Truncated blobs and another plug-in's blob change nothing.
    for (size_t cut : { (size_t) 0, (size_t) 3, (size_t) 8, goodBlock.getSize() / 2, goodBlock.getSize() - 1 })
        rig.processor->setStateInformation (goodBlock.getData(), (int) cut);
    const char other[] = "VST2 chunk of some other plug-in";
    rig.processor->setStateInformation (other, (int) sizeof (other));
    // A restore that went ahead with an empty document would have emptied band 1, so the instance
    // still being there shows that the blobs were refused.
    EXPECT_NE (rig.processor->host.slots[1][0].instance, nullptr);

    // A state claiming 4 GB in a few characters, and broken encodings, restore as empty states.
    for (const char* state : { "4000000000.ABCD", "99999999999999999999.A", "-5.AAAA", ".AAAA", "12" })
    {
        // The number before the dot is the claimed byte count. Four characters of six bits carry 3
        // bytes at most, so "4000000000.ABCD" must end as an empty state instead of a 4 GB buffer.
        // The other texts have an overflowing, negative or missing count, or no dot.
        restore (*rig.processor, *parse (document ("", missingSlot (2, "1", state))));
        EXPECT_EQ (rig.processor->host.slots[0][2].state.getSize(), 0u) << state;
    }

    // Eight characters are enough for the 5 claimed bytes (40 bits need 7 characters), so the
    // length is plausible and just the characters are wrong. Nothing is asserted; getting past
    // this line is the test.
    restore (*rig.processor, *parse (document ("", missingSlot (2, "1", "5.!!!!!!!!"))));  // not the alphabet: no crash

    // Thousands of slots for the same place: the last one wins, one placeholder results.
    juce::String many;
    // Each of the eight slots is named 625 times, always switched on. The extra entry for slot 4
    // after the loop is the single one that is off, so finding slot 4 off proves that the last
    // entry won.
    for (int i = 0; i < 5000; ++i)
        many << missingSlot (i % 8, "1", "3.ABCD");
    many << missingSlot (4, "0", "0.");
    restore (*rig.processor, *parse (document ("", many)));
    EXPECT_FALSE (rig.processor->host.slots[0][4].on);
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ (rig.processor->host.slots[0][s].description.name, "Missing Reverb");

    // Out-of-range and missing indices are skipped.
    restore (*rig.processor, *parse ("<OSKAVERA><BANDS><BAND index=\"9\">" + missingSlot (0, "1", "0.") + "</BAND><BAND>"
                                     + missingSlot (0, "1", "0.") + "</BAND><BAND index=\"1\"><SLOT index=\"8\"><PLUGIN/></SLOT>"
                                       "<SLOT><PLUGIN/></SLOT><SLOT index=\"2\"/></BAND></BANDS></OSKAVERA>"));
    // None of the entries above may land anywhere. In particular, a missing index must not be read
    // as 0. The eight placeholders from the step before must be gone too, since a restore replaces
    // the whole rack.
    for (const auto& band : rig.processor->host.slots)
        for (const auto& slot : band)
            EXPECT_TRUE (slot.description.name.isEmpty());
    // Nesting that would exhaust the stack of a recursive parser: refused, nothing changes.
    juce::String deep = "<OSKAVERA uiW=\"333\" uiH=\"333\">";
    // The elements are never closed. The 333 in the root would show up as the editor size if any
    // of this text were taken over.
    for (int i = 0; i < 200000; ++i)
        deep << "<a>";
    juce::MemoryBlock deepBlock;
    {
        // The inner scope ends the stream before the block is used, because JUCE's stream trims
        // the block to the bytes written when it is destroyed.
        juce::MemoryOutputStream out (deepBlock, false);
        // The header is written by hand, since copyXmlToBinary needs a parsed element and this
        // text cannot be parsed into one. It consists of JUCE's marker and the length, which here
        // includes the closing zero byte.
        out.writeInt (0x21324356);
        out.writeInt (deep.getNumBytesAsUTF8() + 1);
        out << deep;
        out.writeByte (0);
    }
    rig.processor->setStateInformation (deepBlock.getData(), (int) deepBlock.getSize());
    EXPECT_NE (rig.processor->uiW.load(), 333);

    // Remembered crossovers that are not numbers become 1000 Hz instead of poisoning the ordering.
    restore (*rig.processor, *parse (document ("", "", "<CORTES><N bandas=\"3\" c0=\"nan\" c1=\"inf\"/></CORTES>")));
    // Three bands have two crossovers, so indices 0 and 1 are the valid ones below.
    ASSERT_NE (rig.processor->getRememberedCuts (3), nullptr);
    EXPECT_TRUE (std::isfinite (rig.processor->getRememberedCuts (3)[0]));
    EXPECT_TRUE (std::isfinite (rig.processor->getRememberedCuts (3)[1]));
    (void) good;
}

TEST (SessionState, ASessionFromAnotherComputerUsesTheKnownPluginPath)
{
    Rig rig;
    // The library knows OsvGain where it is installed here ...
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat vst3;
    vst3.findAllTypesForFile (found, osvtest::fixture ("OsvGain").getFullPathName());
    // Has to stop the test on failure, as found[0] is used from here on.
    ASSERT_EQ (found.size(), 1);
    rig.processor->library->plugins().addType (*found[0]);

    // ... while the session names the same plug-in in a folder that does not exist on this computer.
    auto moved = *found[0];
    // Changes just the path. The name and the ids stay those of the real plug-in, which is all the
    // library has to match it by.
    moved.fileOrIdentifier = "/home/someone-else/.vst3/OsvGain.vst3";
    auto slot = std::make_unique<juce::XmlElement> ("SLOT");
    slot->setAttribute ("index", 0);
    // The parent element takes ownership of the child, hence the release().
    slot->addChildElement (moved.createXml().release());
    // The text is placed inside another document, where an XML header would be malformed.
    auto doc = parse (document ("", slot->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine())));
    restore (*rig.processor, *doc);
    EXPECT_NE (rig.processor->host.slots[0][0].instance, nullptr);
    // The slot must take over the local path, so that the next save names a file that exists here.
    EXPECT_EQ (rig.processor->host.slots[0][0].description.fileOrIdentifier, found[0]->fileOrIdentifier);
    // Processors that are alive together share one library, so the added entry is removed again.
    rig.processor->library->plugins().clear();
}

TEST (SessionState, TwoInstancesShareOneLibrary)
{
    Rig a, b;
    // Compares addresses: both processors must hold the very same object, not equal copies.
    EXPECT_EQ (&*a.processor->library, &*b.processor->library);
    a.processor->library->setFavourite ("VST3-OsvGain-af18e9c9-9c9dc214", true);
    EXPECT_TRUE (b.processor->library->isFavourite ("VST3-OsvGain-af18e9c9-9c9dc214"));
    // Takes the mark back, so that it does not stay behind in the shared library.
    a.processor->library->setFavourite ("VST3-OsvGain-af18e9c9-9c9dc214", false);
}

// A second BANDS once stayed in the parameter tree, was saved ahead of the real one and won on the next load.
TEST (SessionState, OnlyTheFirstBandsAndCortesCountAndNoneSurviveInTheTree)
{
    Rig rig;
    const auto text = "<OSKAVERA><BANDS><BAND index=\"0\">" + missingSlot (0, "1", "0.") + "</BAND></BANDS>"
                      "<CORTES><N bandas=\"4\" c0=\"150\" c1=\"900\" c2=\"9000\"/></CORTES>"
                      "<BANDS><BAND index=\"1\">" + missingSlot (3, "1", "0.") + "</BAND></BANDS>"
                      "<cortes><N bandas=\"2\" c0=\"300\"/></cortes><CORTES><N bandas=\"5\" c0=\"100\"/></CORTES></OSKAVERA>";
    // One restore would not be enough: an element left over in the parameter tree does its damage
    // when the next save is loaded. The first cycle reads the text above, and the two after it
    // read the processor's own output.
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        SCOPED_TRACE (cycle);
        restore (*rig.processor, cycle == 0 ? *parse (text) : *save (*rig.processor));
        EXPECT_TRUE (rig.processor->host.slots[0][0].isPlaceholder());
        // This slot is named in the second BANDS alone, so an empty slot shows that the second one
        // was ignored.
        EXPECT_TRUE (rig.processor->host.slots[1][3].isEmpty());
        EXPECT_NE (rig.processor->getRememberedCuts (4), nullptr);
        // The two-band entry stands in the lower-case "cortes", which counts as a duplicate of the
        // first CORTES.
        EXPECT_EQ (rig.processor->getRememberedCuts (2), nullptr);
        EXPECT_EQ (rig.processor->getRememberedCuts (5), nullptr);
        auto saved = save (*rig.processor);
        // Counted without regard to case, so that a lower-case leftover is found as well.
        int bands = 0, cortes = 0;
        for (auto* child : saved->getChildIterator())
        {
            bands += child->getTagName().equalsIgnoreCase ("BANDS") ? 1 : 0;
            cortes += child->getTagName().equalsIgnoreCase ("CORTES") ? 1 : 0;
        }
        EXPECT_EQ (bands, 1);
        EXPECT_EQ (cortes, 1);
    }
}

// A PARAM holding "nan" once reached the crossovers and was saved back as "nan".
TEST (SessionState, ANonFiniteParameterValueTakesTheDefault)
{
    Rig rig;
    // Starts from -3 so that the -6 in the document is seen to arrive: one bad value must not keep
    // the good ones from being restored.
    rig.set ("level1", -3.0f);
    const auto text = juce::String ("<OSKAVERA>")
                      + "<PARAM id=\"cut1\" value=\"nan\"/><PARAM id=\"mix0\" value=\"inf\"/>"
                        "<PARAM id=\"out\" value=\"-inf\"/><PARAM id=\"level1\" value=\"-6\"/>"
                        "<PARAM id=\"cut3\" value=\"1e999\"/></OSKAVERA>";
    restore (*rig.processor, *parse (text));
    // The value 1e999 is too large for a double and becomes infinity, so cut3 takes its default
    // just like the entries spelled "nan" and "inf".
    const std::pair<const char*, float> expected[] = { { "cut1", 200.0f }, { "mix0", 100.0f }, { "out", 0.0f },
                                                       { "level1", -6.0f }, { "cut3", 8000.0f } };
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (rig.processor->parameters.getRawParameterValue (id)->load(), value, 0.01f) << id;

    // A non-finite value that got past the parameters into the signal path would show in the
    // sound.
    const auto output = rig.runConstant (40, 256, 0.5f);
    for (float v : output)
        ASSERT_TRUE (std::isfinite (v));
    // The bad values must not come back through the save either; all PARAM elements are checked,
    // not just the five from the document.
    auto saved = save (*rig.processor);
    for (auto* param : saved->getChildWithTagNameIterator ("PARAM"))
        EXPECT_TRUE (std::isfinite (param->getDoubleAttribute ("value"))) << param->toString();
}

// Saving, restoring and saving again without a change must give the same bytes, or every DAW
// marks the project as changed and version control sees a difference that never happened.
TEST (SessionState, AnUnchangedSessionSavesToTheSameBytes)
{
    Rig maker;
    ASSERT_TRUE (maker.load (0, 0, "OsvGain"));
    ASSERT_TRUE (maker.load (1, 3, "OsvLatency64"));
    juce::MemoryBlock first;
    maker.processor->getStateInformation (first);

    // A fresh processor has to load both plug-ins anew, which is where a description with a new
    // time could replace the saved one.
    Rig rig;
    rig.processor->setStateInformation (first.getData(), (int) first.getSize());
    juce::Thread::sleep (20);  // a description made now would carry another time
    juce::MemoryBlock second, third;
    rig.processor->getStateInformation (second);
    rig.processor->setStateInformation (second.getData(), (int) second.getSize());
    rig.processor->getStateInformation (third);
    // Compares raw bytes, so the recorded times count here, unlike in the comparison that uses
    // withoutTimes(). The second check covers a restore into a processor that already holds the
    // same plug-ins.
    EXPECT_EQ (first, second);
    EXPECT_EQ (second, third);
}
