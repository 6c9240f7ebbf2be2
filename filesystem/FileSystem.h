#pragma once

#include <string>
#include <vector>

// The few questions the playlist asks the file system about names handed to the player from the desktop and
// about the playlist files among them, one file per platform. Names are WTF-8 on Windows
// (filesystem/WideName.h) and the file system's own bytes elsewhere; a name that holds a NUL (or, on Windows,
// is no WTF-8) names nothing, as it would otherwise stand for a shorter one.
namespace FileSystem {

enum class Kind { Other, Folder, ReadableFile };

// Whether name is a path from the root (on Windows: with its drive or share), whatever the current folder.
bool isAbsolute(const std::string& name);
// The name from the root, a relative one taken from the current folder (on Windows in the form Windows
// shows names in); empty when there is none.
std::string absolute(const std::string& name);
// name taken from the folder that holds `file` (a name from the root) when it is relative, as a playlist's
// entries are (on Windows a name from the root of no drive, "\music\a.mp3", from that folder's drive, and
// in the form Windows shows names in); empty when there is none.
std::string absoluteBeside(const std::string& file, const std::string& name);
// A folder; a regular file (after links) that this process can open for reading; or anything else
// (missing, unreadable, a device, a pipe: nothing here opens one, so nothing blocks).
Kind kind(const std::string& path);
// The full names of what is directly in folder, in no particular order, at most `most` of them (cut tells
// whether there were more); false when it cannot be listed.
bool list(const std::string& folder, std::vector<std::string>& names, size_t most, bool& cut);
// The first `most` bytes of a regular file (cut tells whether it holds more), read without blocking on
// anything but the storage; false when it cannot be read (also a device or a pipe).
bool readStart(const std::string& path, size_t most, std::string& bytes, bool& cut);
// This machine's name, as a file: URI of one of its files may carry it; empty when unknown.
std::string hostName();

} // namespace FileSystem
