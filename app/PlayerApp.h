#pragma once

#include "app/DesktopFiles.h"
#include "app/InfoBoxes.h"
#include "platform/Event.h"
#include "app/TrayHandlers.h"
#include "app/WindowLifecycle.h"
#include "playback/Transport.h"
#include "playlist/PlaylistEditor.h"

#include <memory>

class MediaPlayer;
class PlayerWindow;
class PlaylistStore;

// Every handler, and the one event table that ties the window's events to them. Made once the shell
// has created the window; its construction is the window's creation complete.
class PlayerApp
{
public:
    PlayerApp(PlayerWindow& window, PlaylistStore& store, MediaPlayer& media);
    ~PlayerApp();
    PlayerApp(const PlayerApp&) = delete;
    PlayerApp& operator=(const PlayerApp&) = delete;

    PlaylistEditor& playlist() { return m_playlist; }
    Transport& transport() { return m_transport; }
    TrayHandlers& tray() { return m_tray; }
    InfoBoxes& infoBoxes() { return m_infoBoxes; }
    WindowLifecycle& lifecycle() { return m_lifecycle; }
    DesktopFiles& desktopFiles() { return m_desktopFiles; }

    // The commands of the desktop's media keys and media panel, for a shell to map its desktop's signals to.
    enum class MediaCommand { PlayPause, Play, Pause, Stop, Next, Previous };
    void runMediaCommand(MediaCommand command);

    // Raised after each event of the window has been handled (a click, a pick, a tick, a selection, a move
    // of the slider), after each media command and after each command of files from the desktop: a desktop's
    // media panel reads the playback state and the playlist afresh.
    Event<> changed;
    // Raised after `changed` when the transport started or stopped playing (Transport::status() is or is no
    // longer Playing): a shell keeps the machine awake exactly while a track sounds.
    Event<bool> playingChanged;
    bool isPlaying() const { return m_playing; }
    // Raised after the user's move of the slider has been handled, before `handled`: playback jumped.
    Event<> seekedByUser;

private:
    void connectEvents();
    // Raises `changed`, then `playingChanged` if playing started or stopped with it.
    void announceChange();
    template <typename... Args, typename Handler>
    void bind(Event<Args...>& event, Handler handler);

    PlayerWindow& m_window;
    MediaPlayer& m_media;
    WindowLifecycle m_lifecycle;
    TrayHandlers m_tray;
    InfoBoxes m_infoBoxes;
    PlaylistEditor m_playlist;
    Transport m_transport;
    DesktopFiles m_desktopFiles;
    bool m_playing = false;
    // Shared with the tasks this posts to the window's thread: one that runs after the app is gone does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
