#include "app/DesktopFiles.h"

#include "platform/IntervalTimer.h"
#include "platform/ListBox.h"
#include "platform/PlayerWindow.h"
#include "playback/Transport.h"
#include "playlist/PlaylistEditor.h"
#include "playlist/TrackFiles.h"

DesktopFiles::DesktopFiles(PlayerWindow& window, ListBox& list, IntervalTimer& timer,
                           PlaylistEditor& playlist, Transport& transport)
    : m_window(window), m_list(list), m_timer(timer), m_playlist(playlist), m_transport(transport)
{
}

std::vector<std::string> DesktopFiles::OpenFiles(const std::vector<std::string>& names)
{
    const TrackFiles files = TrackFiles::find(names);
    playItem(append(files.paths));
    return files.skipped;
}

std::vector<std::string> DesktopFiles::OpenFilesFromSecondStart(const std::vector<std::string>& names)
{
    std::vector<std::string> absolute;
    std::vector<std::string> skipped;
    for (const std::string& name : names) {
        (TrackFiles::isAbsolute(name) ? absolute : skipped).push_back(name);
    }
    const std::vector<std::string> unreadable = OpenFiles(absolute);
    skipped.insert(skipped.end(), unreadable.begin(), unreadable.end());
    m_window.setWindowShown(true);
    return skipped;
}

std::vector<std::string> DesktopFiles::DropFiles(const std::vector<std::string>& names)
{
    // The timer runs exactly while a track plays.
    const bool playing = m_timer.interval() != 0;
    const TrackFiles files = TrackFiles::find(names);
    const int first = append(files.paths);
    if (!playing)
        playItem(first);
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

void DesktopFiles::playItem(int index)
{
    if (index < 0)
        return;
    // A selection the program writes raises no event: the item is played here, as the user's click plays it.
    m_list.selectIndex(index);
    m_transport.PlaySelectedItem();
}
