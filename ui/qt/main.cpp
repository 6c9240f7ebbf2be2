#include "app/PlayerApp.h"
#include "platform/Mpg123MediaPlayer.h"
#include "playlist/PlaylistStore.h"
#include "ui/qt/DesktopStyle.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/MediaKeyShortcuts.h"
#include "ui/qt/MprisService.h"
#include "ui/qt/OpenFileDialog.h"
#include "ui/qt/SystemTranslations.h"

#include <QApplication>
#include <QLocale>

#include <cstdlib>

int main(int argc, char* argv[])
{
    // The desktop's mixer shows the sound stream under the player's name, which the media player gives it,
    // and the player's icon, which the sound server's client library takes from here (before any thread
    // starts). A value the user set stays.
    setenv("PULSE_PROP_application.icon_name", "muqing-player", 0);
    QApplication app(argc, argv);
    SystemTranslations::install(app, QLocale::system());
    QGuiApplication::setDesktopFileName(QStringLiteral("muqing-player"));
    // Hiding into the tray must never end the program; only the window's closing does.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // The desktop's style is in charge from the first widget on (the window's set-up switches it on again):
    // the default style would load every image format plugin for its menu bar's picture.
    DesktopStyle::switchOn();

    // The open dialog runs as this program too, in a process of its own (see QtFileDialog).
    if (OpenFileDialog::isProgramRun(QCoreApplication::arguments())) {
        QApplication::setWindowIcon(MainWindow::programIcon());
        return OpenFileDialog::runAsProgram(QCoreApplication::arguments());
    }

    PlaylistStore store;
    Mpg123MediaPlayer media;
    MainWindow window;
    window.fileDialog().showInProcessOf(QCoreApplication::applicationFilePath());
    PlayerApp player(window, store, media);
    MediaKeyShortcuts::install(window, player);
    window.show();
    // The desktop's media panel and media keys reach the player through the session bus, if there is one.
    MprisService mpris(player);
    mpris.start();
    app.exec();
    return 0;
}
