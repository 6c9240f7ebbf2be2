#include "app/PlayerApp.h"

#include "platform/FileDialog.h"
#include "platform/IntervalTimer.h"
#include "platform/ListBox.h"
#include "platform/PlayerWindow.h"
#include "platform/Slider.h"
#include "platform/TrayIcon.h"

PlayerApp::PlayerApp(PlayerWindow& window, PlaylistStore& store, MediaPlayer& media)
    : m_window(window), m_lifecycle(window), m_tray(window), m_infoBoxes(window.messageBox()),
      m_playlist(store, window.playlistBox(), window.fileDialog()),
      m_transport(store, window.playlistBox(), window.positionSlider(), window.progressTimer(), media)
{
    connectEvents();
    // The window is complete: its set-up runs once, before any other handler.
    m_lifecycle.SetUpMainWindow();
}

void PlayerApp::connectEvents()
{
    PlayerWindow& w = m_window;
    w.trayIcon().operation.connect([this](int code) { m_tray.RestoreFromTray(code); });
    w.trayIcon().lost.connect([this] { m_tray.RecoverFromLostTray(); });
    w.exitButtonClicked.connect([this] { m_lifecycle.ExitPlayer(); });
    w.exitMenuPicked.connect([this] { m_lifecycle.ExitPlayer(); });
    w.openButtonClicked.connect([this] { m_playlist.AddTrackFromDialog(); });
    w.openMenuPicked.connect([this] { m_playlist.AddTrackFromDialog(); });
    w.trayButtonClicked.connect([this] { m_tray.HideToTray(); });
    w.authorMenuPicked.connect([this] { m_infoBoxes.ShowAuthorBox(); });
    w.helpMenuPicked.connect([this] { m_infoBoxes.ShowHelpBox(); });
    w.deleteButtonClicked.connect([this] { m_playlist.DeleteSelectedTrack(); });
    w.clearButtonClicked.connect([this] { m_playlist.ClearPlaylist(); });
    w.playlistBox().selectedByUser.connect([this] { m_transport.PlaySelectedItem(); });
    w.playButtonClicked.connect([this] { m_transport.ResumePlayback(); });
    w.stopButtonClicked.connect([this] { m_transport.StopPlayback(); });
    w.progressTimer().tick.connect([this] { m_transport.CountSecond(); });
    w.positionSlider().positionChangedByUser.connect([this] { m_transport.SeekToSlider(); });
}
