#include "app/PlayerApp.h"
#include "media/Mpg123MediaPlayer.h"
#include "playlist/PlaylistStore.h"
#include "playlist/TrackFiles.h"
#include "ui/qt/desktop/CommandLine.h"
#include "ui/qt/desktop/FileDrop.h"
#include "ui/qt/desktop/MediaKeyShortcuts.h"
#include "ui/qt/desktop/MprisService.h"
#include "ui/qt/desktop/SessionBusHandover.h"
#include "ui/qt/desktop/SleepInhibitor.h"
#include "ui/qt/desktop/SystemTranslations.h"
#include "ui/qt/window/DesktopStyle.h"
#include "ui/qt/window/MainWindow.h"
#include "ui/qt/window/OpenFileDialog.h"

#include <QApplication>
#include <QLocale>

#include <cstdlib>

int main(int argc, char* argv[])
{
    // The desktop's mixer shows the sound stream under the player's name, which the media player gives it,
    // and the player's icon, which the sound server's client library takes from here (before any thread
    // starts). A value the user set stays.
    setenv("PULSE_PROP_application.icon_name", "muqing-player", 0);
    // Every argument names a file: Qt sees none of them, so that no file name is taken for one of its
    // options.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    SystemTranslations::install(app, QLocale::system());
    QGuiApplication::setDesktopFileName(QStringLiteral("muqing-player"));
    // Hiding into the tray must never end the program; only the window's closing does.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // The desktop's style is in charge from the first widget on (the window's set-up switches it on again):
    // the default style would load every image format plugin for its menu bar's picture.
    DesktopStyle::switchOn();

    // The open dialog runs as this program too, in a process of its own (see QtFileDialog).
    const QStringList arguments = CommandLine::arguments(argc, argv);
    if (OpenFileDialog::isProgramRun(arguments)) {
        QApplication::setWindowIcon(MainWindow::programIcon());
        return OpenFileDialog::runAsProgram(arguments);
    }

    // A second start hands its names over, taken from the folder it was started in; the player that takes
    // them looks them up. A player of its own looks them up as given, and reports them so.
    const std::vector<std::string> names = CommandLine::fileNames(argc, argv);
    SessionBusHandover handover;
    if (!handover.claimName() && !names.empty() && handover.handOver(TrackFiles::absolute(names)))
        return 0;

    PlaylistStore store;
    Mpg123MediaPlayer media;
    MainWindow window;
    window.fileDialog().showInProcessOf(QCoreApplication::applicationFilePath());
    PlayerApp player(window, store, media);
    DesktopFiles& desktopFiles = player.desktopFiles();
    desktopFiles.lookedUp.connect([](const TrackFiles& files) { CommandLine::report(files); });
    handover.setReceiver([&desktopFiles](std::vector<std::string> handed) {
        return desktopFiles.OpenFilesFromSecondStart(std::move(handed));
    });
    FileDrop drop(&window, desktopFiles);
    MediaKeyShortcuts::install(window, player);
    window.show();
    // The desktop's media panel and media keys reach the player through the session bus, if there is one.
    MprisService mpris(player);
    mpris.start();
    // The desktop's idle suspend waits while a track sounds; nothing is asked before the first play.
    SleepInhibitor sleepInhibitor(player);
    desktopFiles.OpenFiles(names);
    app.exec();
    return 0;
}
