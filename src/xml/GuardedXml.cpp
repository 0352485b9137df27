#include "xml/GuardedXml.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace osv
{
namespace
{
constexpr unsigned char kBom[] = { 0xEF, 0xBB, 0xBF };
constexpr uint32_t kLastCodePoint = 0x10FFFF;
constexpr uint32_t kFirstSurrogate = 0xD800, kLastSurrogate = 0xDFFF;
constexpr int kMaxHexDigits = 6;      // enough for the last code point, 10FFFF
constexpr int kMaxDecimalDigits = 7;  // 1114111
constexpr size_t kReadChunkBytes = 65536;

bool isContinuation (unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. Valid text is what
// JUCE's UTF-8 pointer steps through byte-exactly (it skips continuation bytes without looking).
bool isStrictUtf8 (const unsigned char* p, size_t n) noexcept
{
    size_t i = 0;

    while (i < n)
    {
        const unsigned char c = p[i];

        if (c < 0x80) { ++i; continue; }

        int extra = 0;
        uint32_t value = 0, smallest = 0;

        if (c >= 0xC2 && c <= 0xDF)      { extra = 1; value = c & 0x1Fu; smallest = 0x80; }
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; value = c & 0x0Fu; smallest = 0x800; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; value = c & 0x07u; smallest = 0x10000; }
        else return false;

        if (n - i <= (size_t) extra)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            if (! isContinuation (p[i + (size_t) k]))
                return false;
            value = (value << 6) | (p[i + (size_t) k] & 0x3Fu);
        }

        if (value < smallest || value > kLastCodePoint || (value >= kFirstSurrogate && value <= kLastSurrogate))
            return false;

        i += (size_t) extra + 1;
    }

    return true;
}

bool startsWith (const char* p, const char* prefix) noexcept
{
    return std::strncmp (p, prefix, std::strlen (prefix)) == 0;
}

int hexValue (char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// p points at '&'. Returns the position after the reference's ';' when it is one that JUCE's
// parser consumes exactly up to that ';' and that names a real character; otherwise null.
const char* skipReference (const char* p) noexcept
{
    for (auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        if (startsWith (p + 1, name))
            return p + 1 + std::strlen (name);

    if (p[1] != '#')
        return nullptr;

    const char* q = p + 2;
    uint32_t value = 0;
    int digits = 0;

    if (*q == 'x' || *q == 'X')
    {
        for (++q; hexValue (*q) >= 0; ++q)
        {
            if (++digits > kMaxHexDigits)
                return nullptr;
            value = value * 16 + (uint32_t) hexValue (*q);
        }
    }
    else
    {
        for (; *q >= '0' && *q <= '9'; ++q)
        {
            if (++digits > kMaxDecimalDigits)
                return nullptr;
            value = value * 10 + (uint32_t) (*q - '0');
        }
    }

    if (digits == 0 || *q != ';' || value == 0 || value > kLastCodePoint
        || (value >= kFirstSurrogate && value <= kLastSurrogate))
        return nullptr;

    return q + 1;
}

const char* findAfter (const char* p, const char* terminator) noexcept
{
    const char* found = std::strstr (p, terminator);
    return found == nullptr ? nullptr : found + std::strlen (terminator);
}
} // namespace

bool isGuardedXmlText (const char* text) noexcept
{
    if (text == nullptr || ! isStrictUtf8 (reinterpret_cast<const unsigned char*> (text), std::strlen (text)))
        return false;

    // Walks the text the way JUCE's parser does and counts open elements. Wherever the two could
    // read the text differently, this walk either refuses or counts more elements than JUCE opens,
    // never fewer, so the parser's recursion stays within kMaxXmlNesting.
    int depth = 0;
    const char* p = text;

    while (*p != 0)
    {
        if (*p == '&')
        {
            if ((p = skipReference (p)) == nullptr)
                return false;
            continue;
        }

        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, "<!--"))
            p = findAfter (p + 4, "-->");
        else if (startsWith (p, "<![CDATA["))
            p = findAfter (p + 9, "]]>");
        else if (p[1] == '!')
            return false;  // a document type declaration could define entities
        else if (p[1] == '?')
        {
            // Inside an element JUCE loops for ever on an instruction followed by text: it skips
            // the instruction, finds text, steps back to read the text and stops at the instruction.
            if (depth > 0)
                return false;
            p = findAfter (p + 2, "?>");
        }
        else if (p[1] == '/')
        {
            if (depth == 0 || (p = std::strchr (p + 2, '>')) == nullptr)
                return false;

            ++p;

            if (--depth == 0)
                return true;  // the parser stops after the root element
            continue;
        }
        else
        {
            // A start tag: up to its '>' or '/>', skipping quoted values.
            for (++p;; )
            {
                const char c = *p;

                // Where JUCE meets either outside a value it ends the tag and reads the rest as
                // text, and in text a '&' with no ';' after it makes JUCE loop for ever.
                if (c == 0 || c == '<' || c == '&')
                    return false;

                if (c == '"' || c == '\'')
                {
                    for (++p; *p != c;)
                    {
                        if (*p == 0 || *p == '<')
                            return false;
                        if (*p == '&')
                        {
                            if ((p = skipReference (p)) == nullptr)
                                return false;
                        }
                        else
                        {
                            ++p;
                        }
                    }
                    ++p;
                    continue;
                }

                if (c == '/' && p[1] == '>')
                {
                    // An empty element is a level of the tree as well, though it opens none here.
                    if (depth + 1 > kMaxXmlNesting)
                        return false;
                    p += 2;
                    if (depth == 0)
                        return true;
                    break;
                }

                if (c == '>')
                {
                    ++p;
                    if (++depth > kMaxXmlNesting)
                        return false;
                    break;
                }

                ++p;
            }
            continue;
        }

        if (p == nullptr)
            return false;  // an unterminated comment, CDATA section or processing instruction
    }

    return depth == 0;
}

std::unique_ptr<juce::XmlElement> parseGuardedXml (const void* data, size_t numBytes, size_t maxBytes)
{
    maxBytes = std::min (maxBytes, (size_t) std::numeric_limits<int>::max());

    if (data == nullptr || numBytes > maxBytes)
        return {};

    auto* bytes = static_cast<const unsigned char*> (data);

    if (numBytes >= sizeof (kBom) && std::memcmp (bytes, kBom, sizeof (kBom)) == 0)
    {
        bytes += sizeof (kBom);
        numBytes -= sizeof (kBom);
    }

    // What we write never holds a zero byte; invalid UTF-8 would make JUCE read past the end.
    if (std::memchr (bytes, 0, numBytes) != nullptr || ! isStrictUtf8 (bytes, numBytes))
        return {};

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) numBytes);

    if (! isGuardedXmlText (text.toRawUTF8()))
        return {};

    return juce::XmlDocument::parse (text);
}

std::unique_ptr<juce::XmlElement> readGuardedXmlFile (const juce::File& file, size_t maxBytes)
{
    maxBytes = std::min (maxBytes, (size_t) std::numeric_limits<int>::max());
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return {};

    // Non-blocking, so that a named pipe in the file's place cannot block the open.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return {};

    juce::MemoryBlock bytes;
    bool ok = false;
    struct stat info {};

    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (uint64_t) info.st_size <= (uint64_t) maxBytes)
    {
        // Read to the end, but never more than one byte past the limit: the file may grow meanwhile.
        ok = true;
        juce::HeapBlock<char> chunk (kReadChunkBytes);

        for (;;)
        {
            const auto wanted = std::min (kReadChunkBytes, maxBytes + 1 - bytes.getSize());
            const auto got = ::read (fd, chunk.get(), wanted);

            if (got < 0)
            {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }

            if (got == 0)
                break;

            bytes.append (chunk.get(), (size_t) got);

            if (bytes.getSize() > maxBytes)
            {
                ok = false;
                break;
            }
        }
    }

    ::close (fd);

    return ok ? parseGuardedXml (bytes.getData(), bytes.getSize(), maxBytes) : nullptr;
}
} // namespace osv
