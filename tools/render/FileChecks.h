// What the renderer checks about the files it is given before it reads or writes any: that an input is a regular
// file (a device such as /dev/zero or a named pipe would be read for ever or block), and that no output is one of
// the inputs under another name. Stateless; main thread.
#pragma once

#include <juce_core/juce_core.h>

namespace osv::render
{
// What a path names, symbolic links followed. Only regular files are read: a device such as /dev/zero never
// ends, and opening a named pipe blocks until something writes into it.
enum class FileKind { missing, folder, regular, other };
FileKind kindOf (const juce::File& file);

// How the files of kind `other` are named in messages.
static constexpr const char* kNotARegularFile = "not a regular file (a device, pipe or socket)";

// True when both paths reach the same file: the same device and inode when both exist (so symbolic and hard links
// count), else the same path once the symbolic links of its existing folders are resolved.
bool isSameFile (const juce::File& a, const juce::File& b);

// Whether a file can be written there, checked before any work is done: it is not a folder, and its folder exists.
// The message is the matching text followed by ": " and the path.
bool checkWriteTarget (const juce::File& target, const juce::String& isFolderText, const juce::String& noFolderText,
                       juce::String& error);
} // namespace osv::render
