#pragma once

#include "platform/TrayIcon.h"
#include "ui/win32/WindowsApi.h"

#include <shellapi.h>

// The window's icon in the notification area (Shell_NotifyIconW). Mouse actions on it come to the window
// as callbackMessage, whose lParam is the mouse message; the window hands them here. When Explorer starts
// again it sends "TaskbarCreated", and an icon that was shown is put back.
class Win32TrayIcon : public TrayIcon
{
public:
    Win32TrayIcon(HWND window, UINT callbackMessage);
    ~Win32TrayIcon() override;
    Win32TrayIcon(const Win32TrayIcon&) = delete;
    Win32TrayIcon& operator=(const Win32TrayIcon&) = delete;

    bool isAvailable() const override;
    void set(const std::vector<unsigned char>& iconData, const std::string& tip) override;

    bool isShown() const { return m_shown; }
    // Takes the icon out of the notification area, as the window goes.
    void remove();

    // The lParam of callbackMessage.
    void handleCallback(LPARAM mouseMessage);
    void handleTaskbarCreated();

    // The operation code of a mouse message on the icon; Unknown for what is no click.
    static int operationCode(UINT mouseMessage);

private:
    NOTIFYICONDATAW iconData(UINT flags) const;

    HWND m_window;
    UINT m_callbackMessage;
    HICON m_icon = nullptr;
    std::wstring m_tip;
    bool m_shown = false;
};
