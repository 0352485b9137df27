// Linked into every test executable. CTest gives each test a HOME and XDG folders inside the build
// tree; a test binary started by hand would otherwise read, delete and rewrite the user's own
// ~/Vallecorinto files. Before anything else runs, a HOME outside the build tree's test homes is
// replaced by one of its own there, and the run says so.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace
{
void makeFolders (const std::string& path)
{
    for (size_t slash = 1; slash != std::string::npos; slash = path.find ('/', slash + 1))
        ::mkdir (path.substr (0, slash).c_str(), 0755);
    ::mkdir (path.c_str(), 0755);
}

[[gnu::constructor (101)]] void isolateHome()
{
    const std::string root = OSV_TEST_HOME_ROOT;
    const char* home = std::getenv ("HOME");
    if (home != nullptr && std::strncmp (home, root.c_str(), root.size()) == 0)
        return;

    const std::string isolated = root + "/by-hand/" + program_invocation_short_name;
    makeFolders (isolated + "/.config");
    makeFolders (isolated + "/.local/share");
    makeFolders (isolated + "/.cache");
    makeFolders (isolated + "/Documents");
    ::setenv ("HOME", isolated.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (isolated + "/.config").c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (isolated + "/.local/share").c_str(), 1);
    ::setenv ("XDG_CACHE_HOME", (isolated + "/.cache").c_str(), 1);
    ::setenv ("XDG_DOCUMENTS_DIR", (isolated + "/Documents").c_str(), 1);
    std::fprintf (stderr, "HOME was %s: this run uses %s instead\n", home != nullptr ? home : "(unset)", isolated.c_str());
}
} // namespace
