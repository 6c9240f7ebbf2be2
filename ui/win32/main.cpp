#include "app/PlayerApp.h"
#include "media/Mpg123MediaPlayer.h"
#include "playlist/PlaylistStore.h"
#include "playlist/TrackFiles.h"
#include "ui/win32/WindowsApi.h"
#include "ui/win32/desktop/CommandLineFiles.h"
#include "ui/win32/desktop/CopyDataHandover.h"
#include "ui/win32/desktop/DropFilesReceiver.h"
#include "ui/win32/desktop/ProcessEnd.h"
#include "ui/win32/desktop/Win32MediaKeys.h"
#include "ui/win32/desktop/Win32SleepInhibitor.h"
#include "ui/win32/desktop/Win32TaskbarButton.h"
#include "ui/win32/window/MainWindow.h"

namespace {

void runPlayer(HINSTANCE instance)
{
    // A second start hands its names over, taken from the folder it was started in; the player that takes
    // them looks them up. A player of its own looks them up as given, and reports them so.
    const std::vector<std::string> names = CommandLineFiles::names();
    CopyDataHandover handover;
    if (!handover.firstPlayer() && !names.empty() && CopyDataHandover::handOver(TrackFiles::absolute(names)))
        return;

    PlaylistStore store;
    // The default output: WASAPI on the default device, following it.
    Mpg123MediaPlayer media;
    MainWindow window(instance);
    PlayerApp player(window, store, media);
    handover.receiveAt(window.handle(), player.desktopFiles());
    DropFilesReceiver drop(window.handle(), player.desktopFiles());
    Win32MediaKeys mediaKeys(window.handle(), player);
    Win32TaskbarButton taskbarButton(window.handle(), player);
    // The PC stays awake while a track sounds.
    Win32SleepInhibitor sleepInhibitor(player);
    window.show();
    player.desktopFiles().OpenFiles(names);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab and Shift+Tab move between the controls as in a dialog.
        if (window.handle() && IsDialogMessageW(window.handle(), &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    runPlayer(instance);
    // The window is gone, its tray icon removed, and the media player has closed its device or, when a
    // device call hangs, given up waiting for it.
    ProcessEnd::now(Mpg123MediaPlayer::leftAWorkerInTheDevice());
}
