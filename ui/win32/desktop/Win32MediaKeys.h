#pragma once

#include "ui/win32/WindowsApi.h"

class PlayerApp;

// The keyboard's media keys on Windows. In front, the window receives them as WM_APPCOMMAND (also from a
// control that has the focus, which passes them to its parent); in the background or hidden in the tray,
// the shell hands the window, registered with RegisterShellHookWindow, the commands that no other window
// handled (HSHELL_APPCOMMAND). A command the player acts on is answered as handled, so that the shell does
// not offer the same key press again: each press acts once. No key is registered as a global hot key.
class Win32MediaKeys
{
public:
    // Listens on the window's messages (a subclass of its procedure) and registers it with the shell.
    Win32MediaKeys(HWND window, PlayerApp& app);
    ~Win32MediaKeys();
    Win32MediaKeys(const Win32MediaKeys&) = delete;
    Win32MediaKeys& operator=(const Win32MediaKeys&) = delete;

private:
    static LRESULT CALLBACK subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self);
    bool run(LPARAM appCommandParam);

    HWND m_window;
    PlayerApp& m_app;
    UINT m_shellHookMessage = 0;
    bool m_shellHookRegistered = false;
};
