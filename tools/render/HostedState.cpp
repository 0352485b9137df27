/*
 * Takes a hosted plug-in state apart so that its inner document can be exchanged, then puts it
 * together again. read decodes the wrapper XML, the Base64 text inside it and the document in
 * those bytes, and keeps wrapper, document and trailing bytes. replaceDocument swaps the document
 * alone, and write rebuilds the layers in reverse, so the rest of the state is carried over.
 */
#include "HostedState.h"

namespace osv::render
{
namespace
{
const char* const kWrapperTag = "VST3PluginState";
const char* const kComponentTag = "IComponent";
const char* const kDocumentTag = "OSKAVERA";

// AudioProcessor::copyXmlToBinary writes a magic number, the text length, the text and a terminating zero.
static constexpr juce::uint32 kBinaryXmlMagic = 0x21324356;
static constexpr size_t kBinaryXmlHeader = 8;
static constexpr size_t kBinaryXmlTerminator = 1;
} // namespace

std::unique_ptr<HostedState> HostedState::read (const juce::MemoryBlock& hosted, juce::String& error)
{
    // The child is searched for only under the expected root tag; a failed parse, a wrong tag and
    // a missing child all end in the same error.
    auto wrapper = juce::AudioProcessor::getXmlFromBinary (hosted.getData(), (int) hosted.getSize());
    auto* component = wrapper != nullptr && wrapper->hasTagName (kWrapperTag) ? wrapper->getChildByName (kComponentTag)
                                                                              : nullptr;
    if (component == nullptr)
    {
        error = "its state is not in the form of JUCE's VST3 hosting";
        return nullptr;
    }

    juce::MemoryBlock bytes;
    if (! bytes.fromBase64Encoding (component->getAllSubText().trim()))
    {
        error = "its component state is not readable";
        return nullptr;
    }

    auto document = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    if (document == nullptr || ! document->getTagName().equalsIgnoreCase (kDocumentTag))
    {
        error = "its state is not an \"OSKAVERA\" document";
        return nullptr;
    }

    // The document was found, so the header is there and its length fits.
    std::unique_ptr<HostedState> state (new HostedState());
    const auto textLength = (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (bytes.getData(), 4));
    // A text of 100 bytes makes a document of 8 + 100 + 1 = 109 bytes; in a component of 150 bytes
    // the remaining 41 become the trailer.
    const auto documentSize = kBinaryXmlHeader + textLength + kBinaryXmlTerminator;
    jassert (juce::ByteOrder::littleEndianInt (bytes.getData()) == kBinaryXmlMagic);

    if (documentSize < bytes.getSize())
        state->trailer.append (juce::addBytesToPointer (bytes.getData(), documentSize), bytes.getSize() - documentSize);

    // Filled in after the checks that can fail, so a caller gets either a complete object or null
    // with an error.
    state->wrapper = std::move (wrapper);
    state->oskavera = std::move (document);
    return state;
}

void HostedState::replaceDocument (std::unique_ptr<juce::XmlElement> newDocument)
{
    jassert (newDocument != nullptr);
    oskavera = std::move (newDocument);
}

juce::MemoryBlock HostedState::write() const
{
    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary (*oskavera, component);
    // The trailer goes directly behind the new document, whatever its length, because read finds
    // it by the length in the header.
    component.append (trailer.getData(), trailer.getSize());

    // Works on a copy, so write leaves the object unchanged and can be called repeatedly.
    juce::XmlElement head (*wrapper);
    auto* componentXml = head.getChildByName (kComponentTag);
    // No null check is needed: read accepted the wrapper because this child exists. The old text
    // must go first, or the new state would be added behind it.
    componentXml->deleteAllTextElements();
    componentXml->addTextElement (component.toBase64Encoding());

    juce::MemoryBlock hosted;
    juce::AudioProcessor::copyXmlToBinary (head, hosted);
    return hosted;
}
} // namespace osv::render
