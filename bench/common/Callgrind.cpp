/*
 * Handles both ends of a label's path through a profile file: the labelField overloads turn fields
 * into text for partLabel when a stretch is dumped, and readCallgrindPart later recovers that
 * label and the instruction total. underCallgrind guards the counting run, and sayNoCallgrindParts
 * explains a table run that kept nothing.
 */
#include "Callgrind.h"

#include <cstdio>
#include <fstream>

namespace osvbench
{
bool readCallgrindPart (const std::string& file, const std::string& prefix, std::string& label, double& total)
{
    static const std::string description = "desc: Trigger: Client Request: ";
    std::ifstream in (file);
    std::string line;
    label.clear();
    total = -1.0;
    while (std::getline (in, line))
    {
        // A summary line counts only while no total has been read; a totals line replaces whatever
        // came before it.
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

void sayNoCallgrindParts (const std::string& prefix, std::size_t fileCount)
{
    std::fprintf (stderr, "no callgrind parts labelled \"%s...\" among the %zu files given\n", prefix.c_str(), fileCount);
}

bool underCallgrind (Collecting collecting)
{
    if (RUNNING_ON_VALGRIND != 0)
        return true;
    std::fprintf (stderr, "--instructions counts only under valgrind --tool=callgrind --instr-atstart=no%s\n",
                  collecting == Collecting::toggledOnly ? " --collect-atstart=no" : "");
    return false;
}

std::string labelField (const std::string& text)
{
    return text;
}

std::string labelField (int number)
{
    return std::to_string (number);
}

std::string labelField (float zoom)
{
    char text[16];
    // 1.6f becomes "1.6", the exact text by which the editor's table looks up its zooms.
    std::snprintf (text, sizeof text, "%.1f", zoom);
    return text;
}

} // namespace osvbench
