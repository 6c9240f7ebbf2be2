#include "playlist/PlaylistFile.h"

#include "filesystem/EightBitText.h"
#include "filesystem/FileSystem.h"
#include "filesystem/FileUri.h"
#include "playlist/TrackFiles.h"

#include <algorithm>

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

std::string_view trimmed(std::string_view line)
{
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    return line.substr(start, line.find_last_not_of(" \t") - start + 1);
}

// "http://", "rtsp://" and the like: a scheme of two characters or more, so that "C://" stays a drive.
bool isRemoteUri(std::string_view line)
{
    const size_t colon = line.find("://");
    if (colon == std::string_view::npos || colon < 2)
        return false;
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return isLetter(line[0]) && std::all_of(line.begin() + 1, line.begin() + colon, [&](char c) {
               return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
           });
}

PlaylistFile::Entry entryOf(const std::string& playlist, std::string_view line)
{
    std::string written(line);
    if (FileUri::isFileUri(line)) {
        std::optional<std::string> path = FileUri::localPath(line);
        if (!path)
            return {std::move(written), false};
        written = std::move(*path);
    } else if (isRemoteUri(line)) {
        return {std::move(written), false};
    }
    std::string name = FileSystem::absoluteBeside(playlist, written);
#ifndef _WIN32
    // A Windows playlist's "music\a.mp3", unless a file is named so with its backslash.
    if (written.find('\\') != std::string::npos && FileSystem::kind(name) == FileSystem::Kind::Other) {
        std::replace(written.begin(), written.end(), '\\', '/');
        std::string slashed = FileSystem::absoluteBeside(playlist, written);
        if (FileSystem::kind(slashed) != FileSystem::Kind::Other)
            name = std::move(slashed);
    }
#endif
    // A name that names nothing at all (no WTF-8 on Windows) is skipped by what it was written as.
    return {name.empty() ? std::string(line) : std::move(name), true};
}

} // namespace

bool PlaylistFile::isPlaylistName(std::string_view name)
{
    return TrackFiles::hasSuffix(name, ".m3u") || TrackFiles::hasSuffix(name, ".m3u8");
}

PlaylistFile PlaylistFile::read(const std::string& path, size_t most)
{
    PlaylistFile playlist;
    std::string bytes;
    if (!FileSystem::readStart(path, MaxBytes, bytes, playlist.pastBytes))
        return playlist;
    if (bytes.find('\0') != std::string::npos) {
        playlist.status = Status::NoText;
        return playlist;
    }
    playlist.status = Status::Read;
    if (playlist.pastBytes) {
        // The last line, cut short, is left out: it would name another file, and could end in half a
        // character.
        const size_t end = bytes.find_last_of("\r\n");
        bytes.resize(end == std::string::npos ? 0 : end);
    }
    std::string text;
    if (bytes.starts_with(ByteOrderMark))
        text = bytes.substr(ByteOrderMark.size());
    else if (TrackFiles::hasSuffix(path, ".m3u8"))
        text = std::move(bytes);
    else
        text = eightBitTextToUtf8(bytes);
    bytes = std::string();

    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        const size_t length = end - start;
        const std::string_view line = trimmed(std::string_view(text).substr(start, length));
        start = end + 1;
        if (length > MaxLineBytes) {
            playlist.longLines = true;
            continue;
        }
        if (line.empty() || line.front() == '#')
            continue;
        if (playlist.entries.size() == most) {
            playlist.pastEntries = true;
            break;
        }
        playlist.entries.push_back(entryOf(path, line));
    }
    return playlist;
}
