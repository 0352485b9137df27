/*
 * Answers questions about paths from what the file system reports at the moment of the call,
 * through stat, realpath and JUCE's folder tests. Nothing is opened or created, so a later change
 * on disk can make an answer out of date.
 */
#include "FileChecks.h"

#include <climits>
#include <cstdlib>

#include <sys/stat.h>

namespace osv::render
{
namespace
{
// The path with every symbolic link resolved, as far as it exists: a file that does not exist yet is resolved
// through its folder.
juce::String resolvedPath (const juce::File& file)
{
    char resolved[PATH_MAX];

    if (::realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr)
        return juce::String::fromUTF8 (resolved);

    const auto parent = file.getParentDirectory();

    // The root is its own parent; without this stop the recursion would not end there.
    if (parent == file)
        return file.getFullPathName();

    // With /link pointing to /data and no folder "new" in it, /link/new/out.wav climbs to /link
    // and is rebuilt as /data/new/out.wav.
    return juce::File (resolvedPath (parent)).getChildFile (file.getFileName()).getFullPathName();
}
} // namespace

FileKind kindOf (const juce::File& file)
{
    struct stat info {};

    // A dangling link or a folder that may not be searched also fails here and counts as missing.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return FileKind::missing;

    return S_ISDIR (info.st_mode) ? FileKind::folder : S_ISREG (info.st_mode) ? FileKind::regular : FileKind::other;
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat infoA {}, infoB {};

    // Inode numbers are unique within one device, so both values must match.
    if (::stat (a.getFullPathName().toRawUTF8(), &infoA) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &infoB) == 0)
        return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;

    return resolvedPath (a) == resolvedPath (b);
}
bool checkWriteTarget (const juce::File& target, const juce::String& isFolderText, const juce::String& noFolderText,
                       juce::String& error)
{
    if (target.isDirectory())
    {
        error = isFolderText + ": " + target.getFullPathName();
        return false;
    }

    if (! target.getParentDirectory().isDirectory())
    {
        error = noFolderText + ": " + target.getParentDirectory().getFullPathName();
        return false;
    }

    return true;
}
} // namespace osv::render
