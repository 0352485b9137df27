#pragma once
// The counted stretches of a benchmark's --instructions run under callgrind, and the profile parts
// they leave for its --instruction-table run. Each stretch is instrumented alone and dumped as a part
// labelled "<prefix><field> <field>…", the prefix naming the benchmark. Called from the benchmark's
// one thread.

#include <valgrind/callgrind.h>

#include <cstddef>
#include <istream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace osvbench
{
// What callgrind collects inside a counted stretch.
enum class Collecting
{
    wholeStretch,  // everything between beginCount and endCount (callgrind started with --instr-atstart=no)
    toggledOnly,   // only what lies between CALLGRIND_TOGGLE_COLLECT pairs (and --collect-atstart=no)
};

// True under valgrind; otherwise says on stderr how --instructions must be run.
bool underCallgrind (Collecting collecting);

// Instrumentation on and counts zeroed: a counted stretch starts. Always inlined, so that the
// helper adds no instructions of its own to the stretch.
[[gnu::always_inline]] inline void beginCount()
{
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
}

// The stretch's counts dumped as one profile part labelled `label`, instrumentation off.
[[gnu::always_inline]] inline void endCount (const std::string& label)
{
    CALLGRIND_DUMP_STATS_AT (label.c_str());
    CALLGRIND_STOP_INSTRUMENTATION;
}

// A part's label: the prefix, then the fields separated by spaces; zooms (floats) with one decimal.
std::string labelField (const std::string& text);
std::string labelField (int number);
std::string labelField (float zoom);
template <typename... Fields>
std::string partLabel (const char* prefix, const Fields&... fields)
{
    std::string label = prefix;
    const char* separator = "";
    ((label += separator + labelField (fields), separator = " "), ...);
    return label;
}

// The label of one profile part whose label starts with `prefix`, without the prefix, and the part's
// total instructions. False for another benchmark's part or a file without totals.
bool readCallgrindPart (const std::string& file, const std::string& prefix, std::string& label, double& total);
void sayNoCallgrindParts (const std::string& prefix, std::size_t fileCount);

// Reads the profile parts among `files` labelled "<prefix><key>… <count>": `use` gets the part's keys
// and its instructions per counted unit (total / count), and says whether it kept the part. False,
// having said so on stderr, when it kept none.
template <typename... Keys, typename Use>
bool readCallgrindParts (const std::vector<std::string>& files, const std::string& prefix, Use&& use)
{
    bool keptAny = false;
    for (const auto& file : files)
    {
        std::string label;
        double total = 0.0;
        if (! readCallgrindPart (file, prefix, label, total))
            continue;
        std::istringstream fields (label);
        std::tuple<Keys...> keys;
        int count = 0;
        const auto readKeys = [&] (auto&... key) -> std::istream& { return (fields >> ... >> key); };
        if (! (std::apply (readKeys, keys) >> count) || count <= 0)
            continue;
        const bool kept = std::apply ([&] (const auto&... key) { return use (key..., total / count); }, keys);
        keptAny = kept || keptAny;
    }
    if (! keptAny)
        sayNoCallgrindParts (prefix, files.size());
    return keptAny;
}
} // namespace osvbench
