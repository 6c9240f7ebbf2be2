/*
 * Builds every handler over the window's parts and ties each window event to one of them through
 * `bind`. Each handled event, media command, desktop command and end of a track ends in
 * announceChange, which raises `changed` and, when playing began or ended, `playingChanged`. The
 * members are built in declaration order, so m_playlist and m_transport exist before
 * m_desktopFiles takes them.
 */
#include "app/PlayerApp.h"

#include "platform/FileDialog.h"
#include "platform/IntervalTimer.h"
#include "platform/ListBox.h"
#include "platform/MediaPlayer.h"
#include "platform/PlayerWindow.h"
#include "platform/Slider.h"
#include "platform/TrayIcon.h"

PlayerApp::PlayerApp(PlayerWindow& window, PlaylistStore& store, MediaPlayer& media)
    : m_window(window), m_media(media), m_lifecycle(window), m_tray(window), m_infoBoxes(window.messageBox()),
      m_playlist(store, window.playlistBox(), window.fileDialog()),
      m_transport(store, window.playlistBox(), window.positionSlider(), window.progressTimer(), media),
      m_desktopFiles(window, window.playlistBox(), m_playlist, m_transport)
{
    // The handlers are connected before SetUpMainWindow runs at the end of the constructor.
    connectEvents();
    m_desktopFiles.changed.connect([this] { announceChange(); });
    // The media player hears a track's end on a thread of its own; the move runs on the window's, as an event.
    m_media.setEndHandler([&window, alive = std::weak_ptr<bool>(m_alive), this] {
        window.postToWindowThread([alive, this] {
            if (!alive.lock())
                return;
            m_transport.MoveOnAtTheEnd();
            announceChange();
        });
    });
    // The window is complete: its set-up runs once, before any other handler.
    m_lifecycle.SetUpMainWindow();
}

PlayerApp::~PlayerApp()
{
    // Cleared first, so the media player holds no handler that captures `this` once the app is
    // destroyed.
    m_media.setEndHandler(nullptr);
}

template <typename... Args, typename Handler> void PlayerApp::bind(Event<Args...>& event, Handler handler)
{
    event.connect([this, handler](Args... args) {
        handler(args...);
        // Every bound handler is followed by one announcement.
        announceChange();
    });
}

void PlayerApp::connectEvents()
{
    PlayerWindow& w = m_window;
    bind(w.trayIcon().operation, [this](int code) { m_tray.RestoreFromTray(code); });
    bind(w.trayIcon().lost, [this] { m_tray.RecoverFromLostTray(); });
    bind(w.exitButtonClicked, [this] { m_lifecycle.ExitPlayer(); });
    bind(w.exitMenuPicked, [this] { m_lifecycle.ExitPlayer(); });
    bind(w.openButtonClicked, [this] { m_playlist.AddTrackFromDialog(); });
    bind(w.openMenuPicked, [this] { m_playlist.AddTrackFromDialog(); });
    bind(w.trayButtonClicked, [this] { m_tray.HideToTray(); });
    bind(w.authorMenuPicked, [this] { m_infoBoxes.ShowAuthorBox(); });
    bind(w.helpMenuPicked, [this] { m_infoBoxes.ShowHelpBox(); });
    // The track plays on, but its file is no longer read for its length (see MediaPlayer).
    bind(w.deleteButtonClicked, [this] {
        m_playlist.DeleteSelectedTrack();
        m_media.abandonLengthMeasurement();
    });
    bind(w.clearButtonClicked, [this] {
        m_playlist.ClearPlaylist();
        m_media.abandonLengthMeasurement();
        // Lookups still under way would otherwise append their files to the playlist that was just
        // cleared.
        m_desktopFiles.AbandonLookups();
    });
    bind(w.playlistBox().selectedByUser, [this] { m_transport.PlaySelectedItem(); });
    bind(w.playButtonClicked, [this] { m_transport.ResumePlayback(); });
    bind(w.stopButtonClicked, [this] { m_transport.StopPlayback(); });
    bind(w.progressTimer().tick, [this] { m_transport.CountSecond(); });
    bind(w.positionSlider().positionChangedByUser, [this] {
        m_transport.SeekToSlider();
        // Raised inside the handler, so it comes before the `changed` that `bind` raises
        // afterwards.
        seekedByUser.raise();
    });
}

void PlayerApp::runMediaCommand(MediaCommand command)
{
    switch (command) {
    case MediaCommand::PlayPause:
        m_transport.PlayPause();
        break;
    case MediaCommand::Play:
        m_transport.Play();
        break;
    case MediaCommand::Pause:
        m_transport.Pause();
        break;
    case MediaCommand::Stop:
        m_transport.StopPlayback();
        break;
    case MediaCommand::Next:
        m_transport.PlayNextItem();
        break;
    case MediaCommand::Previous:
        m_transport.PlayPreviousItem();
        break;
    }
    // A single announcement covers every command, including one that changes nothing.
    announceChange();
}

void PlayerApp::announceChange()
{
    m_transport.PrepareNextTrack();
    changed.raise();
    const bool playing = m_transport.status() == Transport::Status::Playing;
    // m_playing starts false, so the first time the status becomes Playing, `playingChanged` is
    // raised with true; otherwise it is raised only when the status changes.
    if (playing == m_playing)
        return;
    m_playing = playing;
    playingChanged.raise(playing);
}
