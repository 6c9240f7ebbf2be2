/*
 * Turns names handed over from the desktop into track paths. find makes each name absolute and
 * passes it to one Lookup, which sorts it by its file-system kind: a folder is listed, a playlist
 * is read, a readable file is kept, and anything else is skipped. The Lookup holds one entry bound
 * for all its reads and the set of folders and playlists already read, so a repeated one adds
 * nothing. A playlist's entries come back through add with inPlaylist set, so a playlist inside
 * another is only noted.
 */
#include "playlist/TrackFiles.h"

#include "filesystem/FileSystem.h"
#include "playlist/PlaylistFile.h"

#include <algorithm>
#include <set>

namespace {

constexpr std::string_view Separators =
#ifdef _WIN32
    "\\/";
#else
    "/";
#endif

// The same folder however many separators end its name.
std::string folderKey(std::string path)
{
    // The size check keeps a root "/" intact; "/music//" and "/music" both give "/music".
    while (path.size() > 1 && Separators.find(path.back()) != std::string_view::npos)
        path.pop_back();
    return path;
}

// Appends the folder's MP3 files to paths, reading at most `entriesLeft` entries and counting them off;
// false when the folder cannot be listed.
bool appendMp3FilesIn(const std::string& folder, std::vector<std::string>& paths, size_t& entriesLeft,
                      bool& cut)
{
    std::vector<std::string> entries;
    if (!FileSystem::list(folder, entries, entriesLeft, cut))
        return false;
    // The listing is bounded by what is left; for example, 120 entries listed out of 50,000 leave
    // 49,880.
    entriesLeft -= entries.size();
    std::vector<std::string> files;
    for (const std::string& path : entries) {
        // The kind check keeps out a folder named like "x.mp3".
        if (TrackFiles::hasSuffix(path, ".mp3") && FileSystem::kind(path) == FileSystem::Kind::ReadableFile)
            files.push_back(path);
    }
    // Only this folder's files are sorted, so the files found earlier keep their order.
    std::sort(files.begin(), files.end());
    paths.insert(paths.end(), files.begin(), files.end());
    return true;
}

// One look-up: the files found so far, and what is left of its bound.
class Lookup
{
public:
    TrackFiles found;

    // Adds what name, at path from the root, stands for; a playlist's entries name no further playlist.
    void add(const std::string& name, const std::string& path, bool inPlaylist)
    {
        using Note = TrackFiles::PlaylistNote;
        // A name with no absolute form comes as an empty path and is skipped.
        const FileSystem::Kind kind = path.empty() ? FileSystem::Kind::Other : FileSystem::kind(path);
        if (kind == FileSystem::Kind::Folder) {
            // A folder already read adds nothing, however many trailing separators its name had.
            if (!m_read.insert(folderKey(path)).second)
                return;
            bool cut = false;
            if (!appendMp3FilesIn(path, found.paths, m_entriesLeft, cut))
                found.skipped.push_back(name);
            else if (cut)
                found.foldersCut.push_back(name);
        } else if (kind == FileSystem::Kind::ReadableFile && PlaylistFile::isPlaylistName(path)) {
            if (inPlaylist)
                found.playlistNotes.push_back({Note::Kind::Playlist, name});
            else if (m_read.insert(path).second)
                addPlaylist(name, path);
        } else if (kind == FileSystem::Kind::ReadableFile) {
            found.paths.push_back(path);
        } else {
            found.skipped.push_back(name);
        }
    }

private:
    void addPlaylist(const std::string& name, const std::string& path)
    {
        using Note = TrackFiles::PlaylistNote;
        // The playlist's entries count toward the same bound as folder listings.
        const PlaylistFile playlist = PlaylistFile::read(path, m_entriesLeft);
        if (playlist.status == PlaylistFile::Status::Unreadable) {
            found.skipped.push_back(name);
            return;
        }
        if (playlist.status == PlaylistFile::Status::NoText) {
            found.playlistNotes.push_back({Note::Kind::NoText, name});
            return;
        }
        // The bound is lowered before the entries are followed, so a folder named in the playlist
        // lists only what is left.
        m_entriesLeft -= playlist.entries.size();
        for (const PlaylistFile::Entry& entry : playlist.entries) {
            // The entry name is already a path from the root, so it serves as both name and path.
            if (entry.local)
                add(entry.name, entry.name, true);
            else
                found.playlistNotes.push_back({Note::Kind::NotLocal, entry.name});
        }
        // A playlist cut by the bound is reported alongside the folders that were cut.
        if (playlist.pastEntries)
            found.foldersCut.push_back(name);
        if (playlist.longLines)
            found.playlistNotes.push_back({Note::Kind::LongLines, name});
        if (playlist.pastBytes)
            found.playlistNotes.push_back({Note::Kind::PastBytes, name});
    }

    size_t m_entriesLeft = TrackFiles::MaxFolderEntries;
    std::set<std::string> m_read; // the folders and playlists read
};

} // namespace

bool TrackFiles::hasSuffix(std::string_view path, std::string_view suffix)
{
    const size_t nameStart = path.find_last_of(Separators);
    const std::string_view name = nameStart == std::string_view::npos ? path : path.substr(nameStart + 1);
    // A name that is the suffix alone does not match: ".mp3" fails, while "a.mp3" (5 bytes against
    // 4) can match.
    if (name.size() <= suffix.size())
        return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return std::equal(suffix.begin(), suffix.end(), name.end() - suffix.size(),
                      [&](char a, char b) { return lower(a) == lower(b); });
}

bool TrackFiles::isAbsolute(const std::string& name)
{
    return FileSystem::isAbsolute(name);
}

std::vector<std::string> TrackFiles::absolute(const std::vector<std::string>& names)
{
    std::vector<std::string> absolute;
    absolute.reserve(names.size());
    for (const std::string& name : names) {
        std::string path = FileSystem::absolute(name);
        // A name with no absolute form is kept as given.
        absolute.push_back(path.empty() ? name : std::move(path));
    }
    return absolute;
}

TrackFiles TrackFiles::find(const std::vector<std::string>& names)
{
    Lookup lookup;
    for (const std::string& name : names)
        lookup.add(name, FileSystem::absolute(name), false);
    return std::move(lookup.found);
}
