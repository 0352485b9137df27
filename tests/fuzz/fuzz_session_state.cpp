// libFuzzer target for the saved session a host hands back: the framework's binary XML wrapper,
// the guarded parse and everything read from the document (slots, plug-in descriptions, states,
// remembered crossovers, editor size). Each input is tried twice: as the host's raw bytes, and as
// document text wrapped the way the processor writes it, so that mutations reach the XML itself.
// Besides crashes, sanitizer reports and leaks it traps when a decoded plug-in state is larger
// than the text it came from, a remembered crossover list comes out unordered, or the parsed
// document nests its elements deeper than the XML guard allows.

#include "ElementDepth.h"
#include "xml/GuardedXml.h"
#include "dsp/Cuts.h"
#include "session/SessionDocument.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
void check (const osv::SessionDocument& session, size_t inputSize)
{
    for (const auto& band : session.slots)
        for (const auto& slot : band)
            if (slot.state.getSize() > inputSize)
                __builtin_trap();

    for (int list = 0; list < 4; ++list)
    {
        if (! session.cutsValid[list])
            continue;
        const double* cuts = session.cuts[list];
        for (int i = 0; i < list + 1; ++i)
        {
            if (! std::isfinite (cuts[i]) || cuts[i] < osv::kLowestCut - 1e-9 || cuts[i] > osv::kHighestCut + 1e-9)
                __builtin_trap();
            if (i > 0 && cuts[i] / cuts[i - 1] < osv::kMinimumSpacing - 1e-9)
                __builtin_trap();
        }
    }
    if (session.hasSize && (session.width < 1 || session.height < 1 || session.width > 20000 || session.height > 20000))
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max() / 2)
        return 0;

    osv::SessionDocument raw;
    if (raw.read (data, (int) size, "OSKAVERA"))
        check (raw, size);

    juce::MemoryBlock wrapped;
    {
        juce::MemoryOutputStream out (wrapped, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) size + 1);
        out.write (data, size);
        out.writeByte (0);
    }
    osv::SessionDocument text;
    if (text.read (wrapped.getData(), (int) wrapped.getSize(), "OSKAVERA"))
        check (text, size);

    if (const auto document = osv::parseStateBlob (wrapped.getData(), (int) wrapped.getSize()))
        if (osvfuzz::elementDepth (*document) > osv::kMaxXmlNesting)
            __builtin_trap();
    return 0;
}
