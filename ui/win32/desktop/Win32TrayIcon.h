#pragma once

#include "platform/TrayIcon.h"
#include "ui/win32/WindowsApi.h"

#include <shellapi.h>

// The window's icon in the notification area (Shell_NotifyIconW), driven as Windows 10 and 11 drive it:
// version 4, whose callback message carries the event in lParam's low word and the icon's number in its
// high word. A left click, or Enter or Space on the focused icon (NIN_SELECT, NIN_KEYSELECT), is one
// selection, raised once as a left click although Explorer reports it more than once. An icon that the
// notification area did not take (Explorer not running yet, a time-out at logon) is added when Explorer
// announces itself with "TaskbarCreated", as is an icon that was shown when Explorer started again.
class Win32TrayIcon : public TrayIcon
{
public:
    // What talks to the notification area: Shell_NotifyIconW, or a stand-in in the tests.
    using ShellNotify = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);

    Win32TrayIcon(HWND window, UINT callbackMessage, ShellNotify notify = Shell_NotifyIconW);
    ~Win32TrayIcon() override;
    Win32TrayIcon(const Win32TrayIcon&) = delete;
    Win32TrayIcon& operator=(const Win32TrayIcon&) = delete;

    bool isAvailable() const override;
    bool set(const std::vector<unsigned char>& iconData, const std::string& tip) override;

    bool isShown() const { return m_shown; }
    // Takes the icon out of the notification area, as the window goes.
    void remove();

    // The lParam of callbackMessage, and the time it is handled (GetTickCount).
    void handleCallback(LPARAM event, DWORD time);
    void handleTaskbarCreated();

    // The operation code of an event on the icon; Unknown for what is no click.
    static int operationCode(UINT event);

private:
    NOTIFYICONDATAW iconData(UINT flags) const;
    void add();

    HWND m_window;
    UINT m_callbackMessage;
    ShellNotify m_notify;
    HICON m_icon = nullptr;
    std::wstring m_tip;
    bool m_wanted = false; // set() was called and remove() was not
    bool m_shown = false;  // the notification area holds the icon
    // When the last selection was raised: a selection that follows within the double-click time is the
    // same action reported again.
    bool m_selected = false;
    DWORD m_selectedAt = 0;
};
