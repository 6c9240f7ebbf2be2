/*
 * Brings names from the desktop into the playlist in three ways, which differ only in when the
 * first appended file plays. Each command is trimmed to MaxNames, counted into m_waitingNames and
 * queued on m_lookup. The result comes back on the window's thread, where the count is taken back
 * off, the paths are appended, playback may start and `lookedUp` and `changed` are raised.
 * AbandonLookups clears the lookup and the count together, so results that are never handed back
 * never take their count off.
 */
#include "app/DesktopFiles.h"

#include "platform/ListBox.h"
#include "platform/PlayerWindow.h"
#include "playback/Transport.h"
#include "playlist/PlaylistEditor.h"

#include <utility>

DesktopFiles::DesktopFiles(PlayerWindow& window, ListBox& list, PlaylistEditor& playlist,
                           Transport& transport)
    : m_window(window), m_list(list), m_playlist(playlist), m_transport(transport),
      m_lookup([&window](std::function<void()> task) { window.postToWindowThread(std::move(task)); })
{
}

void DesktopFiles::OpenFiles(std::vector<std::string> names)
{
    request(std::move(names), {}, Start::Play);
}

bool DesktopFiles::OpenFilesFromSecondStart(std::vector<std::string> names)
{
    std::vector<std::string> absolute;
    std::vector<std::string> skipped;
    // Relative names are not looked up; they come back among the command's skipped names.
    for (std::string& name : names)
        (TrackFiles::isAbsolute(name) ? absolute : skipped).push_back(std::move(name));
    if (!request(std::move(absolute), std::move(skipped), Start::Play))
        return false;
    m_window.setWindowShown(true);
    return true;
}

void DesktopFiles::DropFiles(std::vector<std::string> names)
{
    request(std::move(names), {}, Start::PlayWhenStopped);
}

void DesktopFiles::AbandonLookups()
{
    m_lookup.abandonAll();
    m_waitingNames = 0;
}

bool DesktopFiles::request(std::vector<std::string> names, std::vector<std::string> skipped, Start start)
{
    // An empty command is taken: nothing is queued and nothing is raised.
    if (names.empty() && skipped.empty())
        return true;
    size_t leftOut = 0;
    // With 12,000 names, the first 10,000 are kept and leftOut is 2,000.
    if (names.size() > MaxNames) {
        leftOut = names.size() - MaxNames;
        names.resize(MaxNames);
    }
    // Nothing is queued on refusal. With 95,000 waiting and 10,000 kept, the limit is passed, and
    // the report counts 10,000 + 2,000 = 12,000 names left out.
    if (m_waitingNames + names.size() > MaxWaitingNames) {
        TrackFiles refused;
        refused.namesLeftOut = names.size() + leftOut;
        refused.skipped = std::move(skipped);
        lookedUp.raise(refused);
        return false;
    }
    m_waitingNames += names.size();
    const size_t count = names.size();
    m_lookup.request(std::move(names),
                     [this, count, leftOut, start, skipped = std::move(skipped)](TrackFiles& files) mutable {
                         // The same count that was added is taken off, because `names` has been
                         // moved away by now.
                         m_waitingNames -= count;
                         files.namesLeftOut += leftOut;
                         // Names skipped before the look-up are reported ahead of those the
                         // look-up skipped.
                         files.skipped.insert(files.skipped.begin(), skipped.begin(), skipped.end());
                         appendLookedUp(files, start);
                     });
    return true;
}

void DesktopFiles::appendLookedUp(TrackFiles& files, Start start)
{
    // Play always starts playback; PlayWhenStopped checks the transport when the results arrive,
    // not when the files were dropped.
    const bool play = start == Start::Play || m_transport.status() == Transport::Status::Stopped;
    if (!files.paths.empty()) {
        // The count before appending is the index that the first appended file takes.
        const int first = m_list.itemCount();
        m_playlist.AddTracks(files.paths);
        if (play)
            m_transport.PlayItem(first);
    }
    if (files.leftSomethingOut())
        lookedUp.raise(files);
    // Raised even when no path was found.
    changed.raise();
}
