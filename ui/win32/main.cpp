#include "app/PlayerApp.h"
#include "platform/Mpg123MediaPlayer.h"
#include "playlist/PlaylistStore.h"
#include "ui/win32/MainWindow.h"
#include "ui/win32/WindowsApi.h"

#include <objbase.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    // The picture's codec (WIC) and the open dialog are COM objects of this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    {
        PlaylistStore store;
        // WinMM: the one sound output built into libout123 for Windows.
        Mpg123MediaPlayer media("win32");
        MainWindow window(instance);
        PlayerApp player(window, store, media);
        window.show();

        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            // Tab and Shift+Tab move between the controls as in a dialog.
            if (window.handle() && IsDialogMessageW(window.handle(), &message))
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return 0;
}
