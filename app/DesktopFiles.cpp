#include "app/DesktopFiles.h"

#include "platform/ListBox.h"
#include "platform/PlayerWindow.h"
#include "playback/Transport.h"
#include "playlist/PlaylistEditor.h"
#include "playlist/TrackFiles.h"

DesktopFiles::DesktopFiles(PlayerWindow& window, ListBox& list, PlaylistEditor& playlist, Transport& transport)
    : m_window(window), m_list(list), m_playlist(playlist), m_transport(transport)
{
}

std::vector<std::string> DesktopFiles::OpenFiles(const std::vector<std::string>& names)
{
    const std::vector<std::string> skipped = open(names);
    changed.raise();
    return skipped;
}

std::vector<std::string> DesktopFiles::OpenFilesFromSecondStart(const std::vector<std::string>& names)
{
    std::vector<std::string> absolute;
    std::vector<std::string> skipped;
    for (const std::string& name : names) {
        (TrackFiles::isAbsolute(name) ? absolute : skipped).push_back(name);
    }
    const std::vector<std::string> unreadable = open(absolute);
    skipped.insert(skipped.end(), unreadable.begin(), unreadable.end());
    m_window.setWindowShown(true);
    changed.raise();
    return skipped;
}

std::vector<std::string> DesktopFiles::DropFiles(const std::vector<std::string>& names)
{
    const bool stopped = m_transport.status() == Transport::Status::Stopped;
    const TrackFiles files = TrackFiles::find(names);
    const int first = append(files.paths);
    if (stopped && first >= 0)
        m_transport.PlayItem(first);
    changed.raise();
    return files.skipped;
}

std::vector<std::string> DesktopFiles::open(const std::vector<std::string>& names)
{
    const TrackFiles files = TrackFiles::find(names);
    const int first = append(files.paths);
    if (first >= 0)
        m_transport.PlayItem(first);
    return files.skipped;
}

int DesktopFiles::append(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return -1;
    const int first = m_list.itemCount();
    m_playlist.AddTracks(paths);
    return first;
}
