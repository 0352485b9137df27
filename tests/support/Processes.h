// Looking at other processes through /proc: which children of a process run a given program, and
// whether a process still exists. For the tests of the scanner program; any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

#include <sys/types.h>

namespace osvtest
{

// The ids of the live (not zombie) processes whose parent is `parent` and whose executable is
// `program` (compared after following symbolic links).
std::vector<pid_t> childProcessesRunning (const juce::File& program, pid_t parent);

// True while a process with this id exists and is not a zombie.
bool processIsAlive (pid_t pid);

} // namespace osvtest
