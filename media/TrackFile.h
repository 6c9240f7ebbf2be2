#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The one place where the media player meets the operating system's file access.
namespace TrackFile {

// Opens the file at path for reading if it is a regular file with something in it; nullptr otherwise
// (missing, unreadable, empty, a folder, a device, a FIFO). path is WTF-8 on Windows and the file
// system's own bytes elsewhere.
std::FILE* open(const std::string& path);

// fseek with 64-bit offsets: the new offset from the start, or -1.
int64_t seek(std::FILE* file, int64_t offset, int whence);

} // namespace TrackFile
