#pragma once

#include "app/InfoBoxes.h"
#include "app/TrayHandlers.h"
#include "app/WindowLifecycle.h"
#include "playback/Transport.h"
#include "playlist/PlaylistEditor.h"
#include "ui/MainWindow.h"

class MediaPlayer;
class PlaylistStore;

// The composition root: the window, every handler, and the event table that ties them together.
class PlayerApp
{
public:
    PlayerApp(PlaylistStore& store, MediaPlayer& media);

    MainWindow& window() { return m_window; }
    PlaylistEditor& playlist() { return m_playlist; }
    Transport& transport() { return m_transport; }
    TrayHandlers& tray() { return m_tray; }
    InfoBoxes& infoBoxes() { return m_infoBoxes; }
    WindowLifecycle& lifecycle() { return m_lifecycle; }

private:
    void connectEvents();

    MainWindow m_window;
    WindowLifecycle m_lifecycle{m_window};
    TrayHandlers m_tray{m_window};
    InfoBoxes m_infoBoxes{m_window};
    PlaylistEditor m_playlist;
    Transport m_transport;
};
