#include "ui/win32/desktop/Win32TrayIcon.h"

#include "ui/win32/Utf16.h"
#include "ui/win32/window/IconFile.h"

#include <cwchar>

namespace {
constexpr UINT IconId = 1;
}

Win32TrayIcon::Win32TrayIcon(HWND window, UINT callbackMessage, ShellNotify notify)
    : m_window(window), m_callbackMessage(callbackMessage), m_notify(notify)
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

void Win32TrayIcon::add()
{
    // Without NIF_TIP the icon has no tip at all.
    NOTIFYICONDATAW data = iconData(NIF_MESSAGE | NIF_ICON | (m_tip.empty() ? 0 : NIF_TIP));
    m_shown = m_notify(NIM_ADD, &data);
    if (!m_shown)
        return;
    // The version is the icon's, and is set anew for each icon added.
    data.uVersion = NOTIFYICON_VERSION_4;
    m_notify(NIM_SETVERSION, &data);
}

bool Win32TrayIcon::set(const std::vector<unsigned char>& iconData, const std::string& tip)
{
    // The size that the notification area shows at the system's DPI.
    HICON icon = IconFile::createIcon(iconData, GetSystemMetrics(SM_CXSMICON));
    HICON previous = m_icon;
    m_icon = icon;
    m_tip = Utf16::fromUtf8(tip);
    m_wanted = true;
    NOTIFYICONDATAW data = this->iconData(NIF_MESSAGE | NIF_ICON | (m_tip.empty() ? 0 : NIF_TIP));
    if (!m_shown || !m_notify(NIM_MODIFY, &data))
        add();
    if (previous)
        DestroyIcon(previous);
    return m_shown;
}

void Win32TrayIcon::remove()
{
    m_wanted = false;
    if (!m_shown)
        return;
    NOTIFYICONDATAW data = iconData(0);
    m_notify(NIM_DELETE, &data);
    m_shown = false;
}

void Win32TrayIcon::handleCallback(LPARAM event, DWORD time)
{
    const UINT message = UINT(LOWORD(event));
    const int code = operationCode(message);
    if (code == Unknown)
        return;
    if (code == LeftClick) {
        // A mouse click comes as WM_LBUTTONUP and then NIN_SELECT; Enter on the icon may come as
        // NIN_KEYSELECT twice. The button's release always counts; a selection that follows a counted one
        // within the double-click time is the same action.
        const bool repeated = m_selected && time - m_selectedAt <= GetDoubleClickTime();
        if (message != WM_LBUTTONUP && repeated)
            return;
        m_selected = true;
        m_selectedAt = time;
    }
    operation.raise(code);
}

void Win32TrayIcon::handleTaskbarCreated()
{
    // Explorer started (again): the icons it held are gone, and one that it could not take before can
    // now be added.
    if (m_wanted)
        add();
}

int Win32TrayIcon::operationCode(UINT event)
{
    switch (event) {
    case WM_RBUTTONUP:
        return RightClick;
    case WM_LBUTTONUP:
    case NIN_SELECT:
    case NIN_KEYSELECT:
        return LeftClick;
    case WM_LBUTTONDBLCLK:
        return DoubleClick;
    case WM_MBUTTONUP:
        return MiddleClick;
    default:
        return Unknown;
    }
}
