#pragma once
// Parsing XML that comes from places the user does not control (the list file, the scanner
// program's replies) without handing JUCE's recursive parser anything that could exhaust the stack,
// expand entities or run without bound. Stateless: call from any thread.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace osv
{
// Deepest element nesting accepted; the files and replies we write are three levels deep.
static constexpr int kMaxXmlNesting = 32;

// True when JUCE's XmlDocument may parse this zero-terminated UTF-8 text: strictly valid UTF-8,
// no document type declaration, processing instructions only outside the root element, only the
// five named and well-formed numeric character references, no '<' inside a tag, no '&' in a tag
// outside its values, and elements nested at most kMaxXmlNesting deep. Anything else, even what
// JUCE would accept, is refused.
bool isGuardedXmlText (const char* utf8) noexcept;

// Parses raw bytes (an optional UTF-8 byte-order mark is skipped) when there are at most maxBytes
// of them and the text passes isGuardedXmlText; otherwise, or when the text is not XML, null.
std::unique_ptr<juce::XmlElement> parseGuardedXml (const void* data, size_t numBytes, size_t maxBytes);

// Reads a regular file of at most maxBytes and parses it as above. Devices, pipes, folders,
// missing, unreadable or larger files give null without reading further than maxBytes + 1.
std::unique_ptr<juce::XmlElement> readGuardedXmlFile (const juce::File& file, size_t maxBytes);
} // namespace osv
