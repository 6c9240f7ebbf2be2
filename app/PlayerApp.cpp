#include "app/PlayerApp.h"

#include "platform/FileDialog.h"
#include "platform/IntervalTimer.h"
#include "platform/ListBox.h"
#include "platform/Slider.h"
#include "platform/TrayIcon.h"

#include <QAction>
#include <QCoreApplication>
#include <QPushButton>

PlayerApp::PlayerApp(PlaylistStore& store, MediaPlayer& media)
    : m_playlist(store, *m_window.playlistBox(), *m_window.fileDialog()),
      m_transport(store, *m_window.playlistBox(), *m_window.positionSlider(), *m_window.progressTimer(),
                  media)
{
    connectEvents();
    // The window is complete: its set-up runs once, before any other handler.
    m_lifecycle.SetUpMainWindow();
}

void PlayerApp::connectEvents()
{
    MainWindow* w = &m_window;
    QObject::connect(w->trayIcon(), &TrayIcon::operation, w,
                     [this](int code) { m_tray.RestoreFromTray(code); });
    QObject::connect(w->exitButton(), &QPushButton::clicked, w, [this] { m_lifecycle.ExitPlayer(); });
    QObject::connect(w->exitAction(), &QAction::triggered, w, [this] { m_lifecycle.ExitPlayer(); });
    QObject::connect(w->openButton(), &QPushButton::clicked, w, [this] { m_playlist.AddTrackFromDialog(); });
    QObject::connect(w->openAction(), &QAction::triggered, w, [this] { m_playlist.AddTrackFromDialog(); });
    QObject::connect(w->trayButton(), &QPushButton::clicked, w, [this] { m_tray.HideToTray(); });
    QObject::connect(w->authorAction(), &QAction::triggered, w, [this] { m_infoBoxes.ShowAuthorBox(); });
    QObject::connect(w->helpAction(), &QAction::triggered, w, [this] { m_infoBoxes.ShowHelpBox(); });
    QObject::connect(w->deleteButton(), &QPushButton::clicked, w,
                     [this] { m_playlist.DeleteSelectedTrack(); });
    QObject::connect(w->clearButton(), &QPushButton::clicked, w, [this] { m_playlist.ClearPlaylist(); });
    QObject::connect(w->playlistBox(), &ListBox::itemSelectedByUser, w,
                     [this] { m_transport.PlaySelectedItem(); });
    QObject::connect(w->playButton(), &QPushButton::clicked, w, [this] { m_transport.ResumePlayback(); });
    QObject::connect(w->stopButton(), &QPushButton::clicked, w, [this] { m_transport.StopPlayback(); });
    QObject::connect(w->progressTimer(), &IntervalTimer::tick, w, [this] { m_transport.CountSecond(); });
    QObject::connect(w->positionSlider(), &Slider::positionChangedByUser, w,
                     [this] { m_transport.SeekToSlider(); });
    // The window's close box ends the program just as "退出" does.
    QObject::connect(w, &MainWindow::closed, qApp, &QCoreApplication::quit);
}
