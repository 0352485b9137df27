/*
 * Reads /proc afresh on each call and caches nothing, so an answer describes just the moment of
 * reading. Both public functions rest on readStat, whose false result stands for a process that is
 * gone or unreadable.
 */
#include "Processes.h"

#include <unistd.h>

namespace osvtest
{

namespace
{
// Parent id and state from /proc/<pid>/stat; the command name in parentheses may hold spaces.
bool readStat (pid_t pid, pid_t& parent, char& state)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    // Cutting after the last ")" keeps a name that holds one from shifting the fields: "7 (a) b) S
    // 1" leaves "S 1", so state 'S' and parent 1.
    const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trim();

    if (afterName.isEmpty())
        return false;

    state = (char) afterName[0];
    parent = (pid_t) afterName.substring (1).trim().getIntValue();
    return true;
}
} // namespace

std::vector<pid_t> childProcessesRunning (const juce::File& program, pid_t parent)
{
    std::vector<pid_t> found;
    const auto target = program.getLinkedTarget();

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        // Folders such as "self" or "sys" do not start with a number and give 0, which the pid <=
        // 0 test skips.
        const auto pid = (pid_t) entry.getFile().getFileName().getIntValue();
        pid_t parentOfPid = 0;
        char state = 0;

        if (pid <= 0 || ! readStat (pid, parentOfPid, state) || parentOfPid != parent || state == 'Z')
            continue;

        if (entry.getFile().getChildFile ("exe").getLinkedTarget() == target)
            found.push_back (pid);
    }

    return found;
}

bool processIsAlive (pid_t pid)
{
    pid_t parent = 0;
    char state = 0;
    return readStat (pid, parent, state) && state != 'Z';
}

} // namespace osvtest
