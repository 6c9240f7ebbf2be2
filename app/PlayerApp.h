#pragma once

#include "app/DesktopFiles.h"
#include "app/InfoBoxes.h"
#include "app/TrayHandlers.h"
#include "app/WindowLifecycle.h"
#include "playback/Transport.h"
#include "playlist/PlaylistEditor.h"

class MediaPlayer;
class PlayerWindow;
class PlaylistStore;

// Every handler, and the one event table that ties the window's events to them. Made once the shell
// has created the window; its construction is the window's creation complete.
class PlayerApp
{
public:
    PlayerApp(PlayerWindow& window, PlaylistStore& store, MediaPlayer& media);

    PlaylistEditor& playlist() { return m_playlist; }
    Transport& transport() { return m_transport; }
    TrayHandlers& tray() { return m_tray; }
    InfoBoxes& infoBoxes() { return m_infoBoxes; }
    WindowLifecycle& lifecycle() { return m_lifecycle; }
    DesktopFiles& desktopFiles() { return m_desktopFiles; }

private:
    void connectEvents();

    PlayerWindow& m_window;
    MediaPlayer& m_media;
    WindowLifecycle m_lifecycle;
    TrayHandlers m_tray;
    InfoBoxes m_infoBoxes;
    PlaylistEditor m_playlist;
    Transport m_transport;
    DesktopFiles m_desktopFiles;
};
