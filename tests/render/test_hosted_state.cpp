// The renderer rewrites OSKAVERA's document inside the state that JUCE's VST3 hosting gives it; everything else
// in that state (the wrapper's private trailer, the controller's state) must go back exactly as it came.

#include "HostedState.h"

#include <gtest/gtest.h>

namespace
{
// Builds a hosted plug-in state in memory, has HostedState read it, changes one parameter and
// compares what it writes back. The helpers nest one format in another: XML text becomes binary
// XML, a trailer may follow it, and the whole goes as base64 into an outer XML that is made binary
// in turn. componentOf() undoes the outer two layers, so the inner bytes can be compared exactly.
// A second test feeds in states without the expected document and wants a null result with an
// error text.
juce::MemoryBlock binaryXml (const juce::String& text)
{
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), bytes);
    return bytes;
}

// A hosted state as JUCE 7.0.5's VST3 hosting writes it for a JUCE plug-in: the component's bytes are the
// plug-in's binary XML followed by the wrapper's private data.
juce::MemoryBlock hostedState (const juce::String& documentText, const juce::MemoryBlock& trailer,
                               const juce::String& controllerText)
{
    auto component = binaryXml (documentText);
    // The trailer goes straight after the binary XML with nothing between them, so a reader has to
    // find the end of the document from the document's own bytes.
    component.append (trailer.getData(), trailer.getSize());
    juce::XmlElement head ("VST3PluginState");
    head.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    if (controllerText.isNotEmpty())
        head.createNewChildElement ("IEditController")->addTextElement (controllerText);
    juce::MemoryBlock hosted;
    juce::AudioProcessor::copyXmlToBinary (head, hosted);
    return hosted;
}

// Undoes what hostedState() wraps around the component, and gives the component's bytes with any
// trailer still on them. A state that is not binary XML or has no IComponent gives an empty block,
// which then fails the comparison.
juce::MemoryBlock componentOf (const juce::MemoryBlock& hosted)
{
    auto head = juce::AudioProcessor::getXmlFromBinary (hosted.getData(), (int) hosted.getSize());
    juce::MemoryBlock bytes;
    if (head != nullptr && head->getChildByName ("IComponent") != nullptr)
        bytes.fromBase64Encoding (head->getChildByName ("IComponent")->getAllSubText());
    return bytes;
}

TEST (HostedState, RewritingTheDocumentKeepsTheTrailerAndTheControllerState)
{
    juce::MemoryBlock trailer;
    {
        // The stream writes into `trailer` and sets the block's final size when it is destroyed,
        // so this inner scope must close before the trailer is used.
        juce::MemoryOutputStream out (trailer, false);
        out.writeInt64 (0);
        out.writeString ("Bypass");
        out.writeInt64 (7);
        out << "JUCEPrivateData";
    }
    const juce::String controller = "12.VMjLgvL...";

    for (const auto& withTrailer : { true, false })
    {
        SCOPED_TRACE (withTrailer ? "with trailer" : "without trailer");
        const auto kept = withTrailer ? trailer : juce::MemoryBlock();
        juce::String error;
        auto state = osv::render::HostedState::read (
            hostedState ("<OSKAVERA><PARAM id=\"cut1\" value=\"200\"/></OSKAVERA>", kept, controller), error);
        ASSERT_NE (state, nullptr) << error;
        EXPECT_EQ (state->document().getChildByName ("PARAM")->getStringAttribute ("value"), "200");

        state->document().getChildByName ("PARAM")->setAttribute ("value", "150");
        const auto written = state->write();

        auto expected = binaryXml ("<OSKAVERA><PARAM id=\"cut1\" value=\"150\"/></OSKAVERA>");
        expected.append (kept.getData(), kept.getSize());
        // A comparison of whole blocks: a lost trailer, a doubled one or a changed byte fails
        // here, as does a document that kept the old 200.
        EXPECT_EQ (componentOf (written), expected);

        auto head = juce::AudioProcessor::getXmlFromBinary (written.getData(), (int) written.getSize());
        ASSERT_NE (head, nullptr);
        ASSERT_NE (head->getChildByName ("IEditController"), nullptr);
        EXPECT_EQ (head->getChildByName ("IEditController")->getAllSubText(), controller);
    }
}

TEST (HostedState, StatesThatHoldNoOskaveraDocumentAreRefused)
{
    const juce::MemoryBlock none;
    juce::MemoryBlock otherWrapper = binaryXml ("<SomethingElse><IComponent>2.AAA</IComponent></SomethingElse>");
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", none },
        { "another wrapper", otherWrapper },
        { "another plug-in's document", hostedState ("<OsvGain/>", {}, {}) },
        { "raw bytes in the component", [] { juce::XmlElement head ("VST3PluginState");
                                              // Built by hand because hostedState() puts binary
                                              // XML into the component. Here the outer layer is
                                              // well formed and the refusal has to come from the
                                              // inner bytes.
                                              head.createNewChildElement ("IComponent")->addTextElement ("3.AAAA");
                                              juce::MemoryBlock b; juce::AudioProcessor::copyXmlToBinary (head, b);
                                              return b; }() },
    };

    for (const auto& [what, bytes] : cases)
    {
        juce::String error;
        EXPECT_EQ (osv::render::HostedState::read (bytes, error), nullptr) << what;
        EXPECT_TRUE (error.isNotEmpty()) << what;
    }
}
} // namespace
