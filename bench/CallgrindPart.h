#pragma once
// Reading one callgrind profile part written by a benchmark's --instructions run: the label that
// the benchmark gave the counted stretch (CALLGRIND_DUMP_STATS_AT) and its instruction total.

#include <fstream>
#include <string>

namespace osvbench
{
// The label of a part whose label starts with `prefix`, without the prefix, and the part's total
// instructions. False for another benchmark's part or a file without totals.
inline bool readCallgrindPart (const std::string& file, const std::string& prefix, std::string& label, double& total)
{
    static const std::string description = "desc: Trigger: Client Request: ";
    std::ifstream in (file);
    std::string line;
    label.clear();
    total = -1.0;
    while (std::getline (in, line))
    {
        if (line.rfind (description, 0) == 0)
            label = line.substr (description.size());
        else if (line.rfind ("totals: ", 0) == 0 || (total < 0.0 && line.rfind ("summary: ", 0) == 0))
            total = std::stod (line.substr (line.find (' ') + 1));
    }
    if (label.rfind (prefix, 0) != 0 || total < 0.0)
        return false;
    label = label.substr (prefix.size());
    return true;
}
} // namespace osvbench
