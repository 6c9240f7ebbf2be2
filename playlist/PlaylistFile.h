#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The entries of an M3U playlist (.m3u, .m3u8), one name a line, in their order. A .m3u8, and any playlist
// that starts with UTF-8's byte order mark, is UTF-8; a .m3u is UTF-8, GB18030 (what Chinese Windows players
// write) or ISO-8859-1, as its bytes tell (filesystem/EightBitText.h). Lines are ended by LF, CRLF or CR;
// empty lines and those that start with '#' (#EXTM3U, #EXTINF) are no entries, and the spaces and tabs
// around a name are no part of it.
//
// Each entry stands for a name from the root: a relative name is taken from the playlist's folder, a file:
// URI as drops take it (filesystem/FileUri.h). On Windows '\' and drive letters are Windows' own; elsewhere a
// name with '\' that names nothing as it is written is taken with '/' where that names something (a Windows
// playlist's relative names). A URI of another scheme ("http://...") or host names no local file.
//
// Bounds: at most MaxBytes of the file are read (what is past the last whole line, left out), a line longer
// than MaxLineBytes is left out, and at most the entries asked for are taken. A file with a NUL byte in what
// is read is no text (binary, or UTF-16) and has no entries.
struct PlaylistFile
{
    static constexpr size_t MaxBytes = 8 * 1024 * 1024;
    static constexpr size_t MaxLineBytes = 32 * 1024;

    enum class Status { Unreadable, NoText, Read };
    struct Entry
    {
        std::string name; // a name from the root; a URI naming no local file, as written
        bool local = true;
    };

    Status status = Status::Unreadable;
    std::vector<Entry> entries;
    bool pastBytes = false;   // the file holds more than MaxBytes
    bool longLines = false;   // lines longer than MaxLineBytes were left out
    bool pastEntries = false; // entries past those asked for were left out

    // Whether name (a file's name or path) is that of a playlist: it ends in ".m3u" or ".m3u8", in any letter
    // case, after something.
    static bool isPlaylistName(std::string_view name);
    // The playlist at path (a name from the root), at most `most` of its entries.
    static PlaylistFile read(const std::string& path, size_t most);
};
