#include "app/PlayerApp.h"
#include "media/Mpg123MediaPlayer.h"
#include "playlist/PlaylistStore.h"
#include "ui/qt/DesktopStyle.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/OpenFileDialog.h"
#include "ui/qt/SystemTranslations.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char* argv[])
{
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
    window.show();
    app.exec();
    return 0;
}
