#pragma once
// Setting up a benchmark's rig from one of its runs: a rig that cannot be set up ends the run.

#include <cstdio>
#include <string>

namespace osvbench
{
// Calls rig.open (arguments…, error); when that fails, says "<failure>: <error>" on stderr and
// returns false.
template <typename Rig, typename... Arguments>
bool openOrSay (Rig& rig, const char* failure, const Arguments&... arguments)
{
    std::string error;
    if (rig.open (arguments..., error))
        return true;
    std::fprintf (stderr, "%s: %s\n", failure, error.c_str());
    return false;
}
} // namespace osvbench
