#include "app/PlayerApp.h"
#include "platform/Mpg123MediaPlayer.h"
#include "playlist/PlaylistStore.h"
#include "ui/win32/MainWindow.h"
#include "ui/win32/Win32MediaKeys.h"
#include "ui/win32/WindowsApi.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    PlaylistStore store;
    // WinMM: the one sound output built into libout123 for Windows.
    Mpg123MediaPlayer media("win32");
    MainWindow window(instance);
    PlayerApp player(window, store, media);
    Win32MediaKeys mediaKeys(window.handle(), player);
    window.show();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab and Shift+Tab move between the controls as in a dialog.
        if (window.handle() && IsDialogMessageW(window.handle(), &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
