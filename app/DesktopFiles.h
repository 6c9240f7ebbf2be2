#pragma once

#include "platform/Event.h"

#include <string>
#include <vector>

class ListBox;
class PlayerWindow;
class PlaylistEditor;
class Transport;

// Files that reach the player from the desktop rather than through "打开": named on the command line,
// handed over by a second start or another program, or dropped on the window. Each name goes through
// TrackFiles (a folder for its MP3 files, a name that is no readable file skipped); the files are appended
// in order as "打开" appends them. Every command returns the names it skipped, for the shell to report.
class DesktopFiles
{
public:
    DesktopFiles(PlayerWindow& window, ListBox& list, PlaylistEditor& playlist, Transport& transport);

    // The command line, or another program asking the player to open files: the first of them plays as if
    // its item had been clicked.
    std::vector<std::string> OpenFiles(const std::vector<std::string>& names);
    // A second start of the player handing over its files: as OpenFiles, and the window comes back from the
    // tray and to the front. Only absolute names are taken: the sender's current folder is not this one.
    std::vector<std::string> OpenFilesFromSecondStart(const std::vector<std::string>& names);
    // Files dropped on the window: the first of them plays only when the player is stopped (a paused track
    // stays paused).
    std::vector<std::string> DropFiles(const std::vector<std::string>& names);

    // Raised after each command, as after the window's events: the playlist and maybe playback changed.
    Event<> changed;

private:
    std::vector<std::string> open(const std::vector<std::string>& names);
    // Appends the files and returns the list index of the first of them, -1 when there is none.
    int append(const std::vector<std::string>& paths);

    PlayerWindow& m_window;
    ListBox& m_list;
    PlaylistEditor& m_playlist;
    Transport& m_transport;
};
