/*
 * Binds the keyboard's media keys to the player's commands; the shortcuts belong to the window and
 * go with it.
 */
#include "ui/qt/desktop/MediaKeyShortcuts.h"

#include "app/PlayerApp.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

void MediaKeyShortcuts::install(QWidget& window, PlayerApp& app)
{
    using Command = PlayerApp::MediaCommand;
    // A keyboard's play key is a play/pause toggle, whichever of the two key codes it sends.
    const std::pair<Qt::Key, Command> keys[] = {
        {Qt::Key_MediaPlay, Command::PlayPause}, {Qt::Key_MediaTogglePlayPause, Command::PlayPause},
        {Qt::Key_MediaPause, Command::Pause},    {Qt::Key_MediaStop, Command::Stop},
        {Qt::Key_MediaNext, Command::Next},      {Qt::Key_MediaPrevious, Command::Previous},
    };
    for (const auto& [key, command] : keys) {
        // The lambda holds app by reference, so app must outlive the window that owns these
        // shortcuts.
        auto* shortcut = new QShortcut(QKeySequence(key), &window);
        // Application-wide, so the keys act while any window of the player has focus, not only
        // this one.
        shortcut->setContext(Qt::ApplicationShortcut);
        QObject::connect(shortcut, &QShortcut::activated, &window,
                         [&app, command = command] { app.runMediaCommand(command); });
    }
}
