#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The files that names handed to the player from the desktop (the command line, a drop, a second start)
// stand for. A readable regular file stands for itself; a folder for the readable files directly inside it
// whose names end in ".mp3" (in any letter case), in the byte order of their names, its sub-folders left
// out (a folder that cannot be listed is skipped); a playlist (".m3u", ".m3u8": PlaylistFile) for what its
// entries stand for, in their order, each as such a name would, but for a playlist, which is not followed;
// anything else (missing, unreadable, a device, a pipe) is skipped. A relative name is taken from the
// current folder. Names are WTF-8 on Windows (UTF-8 that also carries an unpaired surrogate) and the file
// system's own bytes elsewhere.
//
// One look-up reads at most MaxFolderEntries entries from its folders and playlists all told, and a folder or
// playlist named again adds nothing: a few names can then not stand for more than that.
struct TrackFiles
{
    static constexpr size_t MaxFolderEntries = 50'000;

    // What of a playlist was not followed, beside its entries that stand for no file (in `skipped`, by the
    // name from the root they stand for) and those past the bound (the playlist in `foldersCut`).
    struct PlaylistNote
    {
        enum class Kind {
            NotLocal,  // an entry that names no local file (another scheme or host): name is the entry
            Playlist,  // an entry that names a playlist: name is that playlist
            NoText,    // a playlist that holds no text (a NUL byte in it): name is the playlist
            LongLines, // a playlist with lines longer than PlaylistFile::MaxLineBytes, left out
            PastBytes, // a playlist longer than PlaylistFile::MaxBytes, the rest left out
        };
        Kind kind = Kind::NotLocal;
        std::string name;
        bool operator==(const PlaylistNote&) const = default;
    };

    std::vector<std::string> paths;      // absolute, in the order of the names
    std::vector<std::string> skipped;    // the names that stand for no file, in their order
    std::vector<std::string> foldersCut; // folders and playlists whose entries past the bound were left out
    std::vector<PlaylistNote> playlistNotes;
    size_t namesLeftOut = 0; // names not looked up at all (see DesktopFiles)

    static TrackFiles find(const std::vector<std::string>& names);
    // The names taken from the current folder, without asking the file system anything else: what a second
    // start hands over. A name with no such form (a NUL in it) stays as it is, for the player to skip.
    static std::vector<std::string> absolute(const std::vector<std::string>& names);
    // Whether name is a path from the root (on Windows: with its drive or share), whatever the current
    // folder.
    static bool isAbsolute(const std::string& name);
    // Whether the file name at the end of path ends in suffix (ASCII, in any letter case) after something:
    // a file named ".mp3" alone has no suffix.
    static bool hasSuffix(std::string_view path, std::string_view suffix);

    // Whether anything was skipped or left out, for the shell to report.
    bool leftSomethingOut() const
    {
        return !skipped.empty() || !foldersCut.empty() || !playlistNotes.empty() || namesLeftOut > 0;
    }
};
