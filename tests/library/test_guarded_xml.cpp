// The guard in front of JUCE's XML parser: ordinary documents pass unchanged; anything that could
// make the parser recurse without bound, expand entities or read past its input is refused.
#include "xml/GuardedXml.h"

#include <gtest/gtest.h>

namespace
{

// Passes the length explicitly, so a zero byte inside the text reaches the guard instead of ending
// the input. The default limit of 1 MiB is well above the largest case, 100000 times "<a>" or
// 300000 bytes, so size is not what gets that one refused.
std::unique_ptr<juce::XmlElement> parse (const std::string& text, size_t maxBytes = 1 << 20)
{
    return osv::parseGuardedXml (text.data(), text.size(), maxBytes);
}

std::string repeated (const std::string& piece, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

struct Accepted
{
    const char* what;
    std::string text;
    const char* root;
};

TEST (GuardedXml, OrdinaryDocumentsParseAsJuceParsesThem)
{
    // The nesting cases sit exactly on the limit. An empty element counts as a level of its own,
    // so "<b/>" goes inside kMaxXmlNesting - 1 open elements, while text and CDATA may stand
    // inside kMaxXmlNesting of them.
    const Accepted cases[] = {
        { "JUCE's own output", juce::XmlElement ("LIST").toString().toStdString(), "LIST" },
        { "header, comment, instruction and byte-order mark",
          "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c <a> -->\n<?pi <x>?><R><!-- c --><A/>text</R>", "R" },
        { "quoted '>' and '/>' and references in values",
          "<R a=\"x > y /> z\" b='&quot;&#65;&#x42;&lt;&gt;&amp;&apos;'><A/></R>", "R" },
        { "CDATA holding markup", "<R><![CDATA[<a><b></c>]]></R>", "R" },
        { "nesting right at the limit",
          repeated ("<a>", osv::kMaxXmlNesting) + repeated ("</a>", osv::kMaxXmlNesting), "a" },
        { "text and CDATA in the deepest element, which open no level",
          repeated ("<a>", osv::kMaxXmlNesting) + "text<![CDATA[x]]>" + repeated ("</a>", osv::kMaxXmlNesting), "a" },
        { "an empty element as the deepest one",
          repeated ("<a>", osv::kMaxXmlNesting - 1) + "<b/>" + repeated ("</a>", osv::kMaxXmlNesting - 1), "a" },
        { "trailing junk after the root is never read", "<R/><<<&bogus;", "R" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto xml = parse (c.text);
        // Stops the test here on a refusal, because the checks below dereference the result.
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName (c.root));
        // The guard gets the byte-order mark, but the plain parse used for comparison gets the
        // text without it, so that both trees come from the same markup.
        auto withoutMark = c.text;
        if (withoutMark.rfind ("\xEF\xBB\xBF", 0) == 0)
            withoutMark.erase (0, 3);
        const auto plain = juce::XmlDocument::parse (juce::String::fromUTF8 (withoutMark.c_str()));
        // The false makes attribute order count too, so the guard may not even reorder what JUCE
        // would have produced.
        EXPECT_TRUE (xml->isEquivalentTo (plain.get(), false));
    }
}

struct Refused
{
    const char* what;
    std::string text;
};

TEST (GuardedXml, RefusesWhatCouldRunJucesParserOutOfStackOrWithoutBound)
{
    // These nesting cases are one step past the accepted ones: kMaxXmlNesting + 1 open elements,
    // or kMaxXmlNesting of them around a "<b/>". The zero-byte case gives its length, 3 + 1 + 4 =
    // 8, because a std::string built from the bare literal would end at "<R>".
    const Refused cases[] = {
        { "one level too deep", repeated ("<a>", osv::kMaxXmlNesting + 1) + repeated ("</a>", osv::kMaxXmlNesting + 1) },
        { "one level too deep through an empty element",
          repeated ("<a>", osv::kMaxXmlNesting) + "<b/>" + repeated ("</a>", osv::kMaxXmlNesting) },
        { "deep and never closed", repeated ("<a>", 100000) },
        { "a document type declaration", "<!DOCTYPE r [<!ENTITY e \"&e;&e;\">]><r>&e;</r>" },
        { "entity without its ';', which makes JUCE skip the closing quote",
          "<R>" + repeated ("<a x=\"&#x\" y=\">\" />", 100) + "</R>" },
        { "entity that makes JUCE skip the '<' of a closing tag", "<R>" + repeated ("<a>&#x</a>", 100) + "</R>" },
        { "unknown named entity", "<R>&nbsp;</R>" },
        { "reference to character zero", "<R a=\"&#0;\"/>" },
        { "reference beyond Unicode", "<R>&#x110000;</R>" },
        { "reference to a surrogate", "<R>&#xD800;</R>" },
        { "a lead byte that swallows the following '<'", "<R>\xF0</R>" },
        { "overlong UTF-8", "<R>\xC0\xBC</R>" },
        { "a byte that is never valid in UTF-8", "<R>\xFF</R>" },
        { "a zero byte", std::string ("<R>\0</R>", 8) },
        { "'<' inside a tag", "<R <!-- > -->>" + repeated ("<a>", 40) + "</R>" },
        { "'<' inside a value", "<R a=\"<\"/>" },
        { "a processing instruction followed by text inside an element, on which JUCE loops for ever",
          "<R><?pi?>text</R>" },
        { "'&' between attributes with no ';' after it, on which JUCE loops for ever", "<R><A x=\"1\" & y=\"2\"/></R>" },
        { "unterminated comment", "<R><!-- </R>" },
        { "unterminated value", "<R a=\"x/>" },
        { "a closing tag with no opening one", "</R>" },
        { "unclosed root", "<R><A/>" },
    };

    for (const auto& c : cases)
    {
        // All cases share one assertion, so the trace is what tells which of them failed.
        SCOPED_TRACE (c.what);
        EXPECT_EQ (parse (c.text), nullptr);
    }
}

TEST (GuardedXml, RefusesInputLargerThanItsLimitAndFilesThatAreNotRegular)
{
    // 3 + 100 * 4 + 4 = 407 bytes. A limit of 407 accepts the document and 406 refuses it, so the
    // limit itself is still allowed.
    const std::string document = "<R>" + repeated ("<A/>", 100) + "</R>";
    EXPECT_NE (parse (document, document.size()), nullptr);
    EXPECT_EQ (parse (document, document.size() - 1), nullptr);

    // Reading /dev/zero never reaches an end, so a reader that waits for one would hang here. A
    // folder, a missing file and an empty path must likewise give null.
    EXPECT_EQ (osv::readGuardedXmlFile (juce::File ("/dev/zero"), 1 << 20), nullptr);
    EXPECT_EQ (osv::readGuardedXmlFile (juce::File ("/tmp"), 1 << 20), nullptr);
    EXPECT_EQ (osv::readGuardedXmlFile (juce::File ("/nonexistent/file.xml"), 1 << 20), nullptr);
    EXPECT_EQ (osv::readGuardedXmlFile (juce::File(), 1 << 20), nullptr);
}

} // namespace
