#pragma once

#include "app/FileLookup.h"
#include "platform/Event.h"

#include <cstddef>
#include <string>
#include <vector>

class ListBox;
class PlayerWindow;
class PlaylistEditor;
class Transport;

// Files that reach the player from the desktop rather than through "打开": named on the command line,
// handed over by a second start or another program, or dropped on the window. Each name goes through
// TrackFiles (a folder for its MP3 files, a playlist for its entries, a name that is no readable file
// skipped), looked up away from the window's thread (FileLookup), playlists read there too; the files are
// appended as "打开" appends them, in the order the names came, when the look-up is done. Until then the
// window goes on answering; 清除列表 drops what is still being looked up.
//
// One command takes at most MaxNames names, the rest left out; while MaxWaitingNames names wait to be looked
// up, a command is refused whole. What was skipped or left out is raised in `lookedUp` for the shell to
// report.
class DesktopFiles
{
public:
    static constexpr size_t MaxNames = 10'000;
    static constexpr size_t MaxWaitingNames = 100'000;

    DesktopFiles(PlayerWindow& window, ListBox& list, PlaylistEditor& playlist, Transport& transport);

    // The command line, or another program asking the player to open files: the first of them plays as if
    // its item had been clicked.
    void OpenFiles(std::vector<std::string> names);
    // A second start of the player handing over its files: as OpenFiles, and the window comes back from the
    // tray and to the front at once. Only absolute names are taken: the sender's current folder is not this
    // one. Whether the player took the names (it refuses them when too many wait already).
    bool OpenFilesFromSecondStart(std::vector<std::string> names);
    // Files dropped on the window: the first of them plays only when the player is stopped as they are
    // appended (a paused track stays paused).
    void DropFiles(std::vector<std::string> names);
    // Drops every command whose files are not appended yet (清除列表, which empties the list they were for).
    void AbandonLookups();
    // Commands whose files are not appended yet.
    int lookingUp() const { return m_lookup.pending(); }

    // Raised after each command's files are appended, as after the window's events: the playlist and maybe
    // playback changed.
    Event<> changed;
    // Raised for each command with names that stand for no file, were left out or refused.
    Event<const TrackFiles&> lookedUp;

private:
    enum class Start { Play, PlayWhenStopped };
    // Queues the names; false when too many wait already (the command is then reported left out whole).
    bool request(std::vector<std::string> names, std::vector<std::string> skipped, Start start);
    void appendLookedUp(TrackFiles& files, Start start);

    PlayerWindow& m_window;
    ListBox& m_list;
    PlaylistEditor& m_playlist;
    Transport& m_transport;
    size_t m_waitingNames = 0;
    FileLookup m_lookup;
};
