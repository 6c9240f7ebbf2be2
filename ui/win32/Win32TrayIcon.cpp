/*
 * Keeps one notification-area icon, with id IconId, for the window. set builds a small icon from
 * icon-file bytes, updates or adds the shell's icon, then frees the old handle. remove deletes the
 * icon, and handleTaskbarCreated adds it again on a new taskbar. iconData fills the shared
 * NOTIFYICONDATAW fields from the stored icon and tip, so each call sends the current state.
 * Callback mouse messages become operation codes raised on `operation`.
 */
#include "ui/win32/Win32TrayIcon.h"

#include "ui/win32/IconFile.h"
#include "ui/win32/Utf16.h"

#include <cwchar>

namespace {
constexpr UINT IconId = 1;
}

Win32TrayIcon::Win32TrayIcon(HWND window, UINT callbackMessage)
    : m_window(window), m_callbackMessage(callbackMessage)
{
}

Win32TrayIcon::~Win32TrayIcon()
{
    remove();
    if (m_icon)
        DestroyIcon(m_icon);
}

bool Win32TrayIcon::isAvailable() const
{
    return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr;
}

NOTIFYICONDATAW Win32TrayIcon::iconData(UINT flags) const
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = m_window;
    data.uID = IconId;
    data.uFlags = flags;
    data.uCallbackMessage = m_callbackMessage;
    data.hIcon = m_icon;
    if (flags & NIF_TIP)
        wcsncpy(data.szTip, m_tip.c_str(), sizeof(data.szTip) / sizeof(data.szTip[0]) - 1);
    return data;
}

void Win32TrayIcon::set(const std::vector<unsigned char>& iconData, const std::string& tip)
{
    HICON icon = IconFile::createIcon(iconData, GetSystemMetrics(SM_CXSMICON));
    // The previous icon is destroyed only after the shell has been handed the new one.
    HICON previous = m_icon;
    m_icon = icon;
    m_tip = Utf16::fromUtf8(tip);
    // Without NIF_TIP the icon has no tip at all.
    NOTIFYICONDATAW data = this->iconData(NIF_MESSAGE | NIF_ICON | (m_tip.empty() ? 0 : NIF_TIP));
    // A modify that fails falls back to an add, and m_shown records whether the add succeeded.
    if (!m_shown || !Shell_NotifyIconW(NIM_MODIFY, &data))
        m_shown = Shell_NotifyIconW(NIM_ADD, &data);
    if (previous)
        DestroyIcon(previous);
}

void Win32TrayIcon::remove()
{
    if (!m_shown)
        return;
    // NIM_DELETE names the icon by window and id alone, so no flags are needed.
    NOTIFYICONDATAW data = iconData(0);
    Shell_NotifyIconW(NIM_DELETE, &data);
    m_shown = false;
}

void Win32TrayIcon::handleCallback(LPARAM mouseMessage)
{
    // The low word of lParam holds the mouse message, and anything that is not a mapped click is
    // dropped.
    const int code = operationCode(UINT(LOWORD(mouseMessage)));
    if (code != Unknown)
        operation.raise(code);
}

void Win32TrayIcon::handleTaskbarCreated()
{
    if (!m_shown)
        return;
    NOTIFYICONDATAW data = iconData(NIF_MESSAGE | NIF_ICON | (m_tip.empty() ? 0 : NIF_TIP));
    // If this add fails, m_shown becomes false, and the next set adds the icon instead of
    // modifying it.
    m_shown = Shell_NotifyIconW(NIM_ADD, &data);
}

int Win32TrayIcon::operationCode(UINT mouseMessage)
{
    switch (mouseMessage) {
    case WM_RBUTTONUP:
        return RightClick;
    case WM_LBUTTONUP:
        return LeftClick;
    case WM_LBUTTONDBLCLK:
        return DoubleClick;
    case WM_MBUTTONUP:
        return MiddleClick;
    default:
        return Unknown;
    }
}
