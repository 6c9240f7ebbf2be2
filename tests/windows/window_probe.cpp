// Reads the player's window as Win32 sees it, for an end-to-end test that drives the real program under the
// same Wine: AT-SPI does not see Wine's windows. Prints one "key value..." line per fact, screen
// coordinates being X's root coordinates under Wine:
//   window <visible 0/1> <iconic 0/1> <left> <top> <width> <height>
//   control <id> <left> <top> <width> <height> <visible 0/1> <enabled 0/1>
//   list <count> <selection> <item height> and one "item <text>" line per item
//   focus <id of the control with the keyboard focus, 0 for none>
//   slider <position> <maximum>
//   box <title><TAB><text> for each message box the window owns
// Exits with 1 when no window titled 木青播放器V1.1 exists.
// With an argument it acts on the window instead, as the system does, and prints what came back:
//   end-session     WM_QUERYENDSESSION then WM_ENDSESSION of a log-off, each sent with a time-out of 5 s:
//                   "query <reply> <ms>" and "end <sent 0/1> <ms>"
//   tray <event>... the tray icon's callback messages in Windows 10's (version 4) layout, posted as
//                   Explorer posts them; an event is a message number (0x400 is NIN_SELECT, 0x401
//                   NIN_KEYSELECT)
#include "ui/win32/ControlIds.h"
#include "ui/win32/Utf16.h"
#include "ui/win32/WindowsApi.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string text(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::wstring text(size_t(length > 0 ? length : 0) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return Utf16::toUtf8(text);
}

BOOL CALLBACK printBox(HWND window, LPARAM owner)
{
    wchar_t windowClass[16] = {};
    GetClassNameW(window, windowClass, 16);
    if (GetWindow(window, GW_OWNER) == reinterpret_cast<HWND>(owner) && IsWindowVisible(window) &&
        std::wstring(windowClass) == L"#32770")
        std::printf("box %s\t%s\n", text(window).c_str(), text(GetDlgItem(window, 0xFFFF)).c_str());
    return TRUE;
}

// The player's callback message and icon number for its tray icon.
constexpr UINT TrayMessage = WM_APP + 1;
constexpr UINT TrayIconId = 1;

void endSession(HWND window)
{
    DWORD_PTR reply = 0;
    ULONGLONG start = GetTickCount64();
    SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &reply);
    std::printf("query %d %llu\n", int(reply), GetTickCount64() - start);
    start = GetTickCount64();
    const bool sent =
        SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &reply) != 0;
    std::printf("end %d %llu\n", sent ? 1 : 0, GetTickCount64() - start);
}

void postTrayEvents(HWND window, int count, char** events)
{
    // Version 4: the event and the icon's number in lParam, the anchor point on the screen in wParam.
    for (int i = 0; i < count; ++i)
        PostMessageW(window, TrayMessage, MAKEWPARAM(100, 100),
                     MAKELPARAM(UINT(std::strtoul(events[i], nullptr, 0)), TrayIconId));
}

} // namespace

int main(int argc, char** argv)
{
    HWND window = FindWindowW(L"MuqingPlayerMainWindow", L"木青播放器V1.1");
    if (!window)
        return 1;
    if (argc >= 2 && std::string(argv[1]) == "end-session") {
        endSession(window);
        std::fflush(stdout);
        return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "tray") {
        postTrayEvents(window, argc - 2, argv + 2);
        return 0;
    }
    RECT outer{};
    GetWindowRect(window, &outer);
    std::printf("window %d %d %ld %ld %ld %ld\n", IsWindowVisible(window) ? 1 : 0, IsIconic(window) ? 1 : 0,
                outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top);
    for (int id :
         {ID_BUTTON1_EXIT, ID_BUTTON2_PLAY, ID_BUTTON3_OPEN, ID_BUTTON4_STOP, ID_BUTTON5_TRAY,
          ID_BUTTON6_DELETE, ID_BUTTON7_CLEAR, ID_LISTBOX1_PLAYLIST, ID_SLIDER1_POSITION, ID_LABEL1_CREDIT}) {
        HWND control = GetDlgItem(window, id);
        RECT rect{};
        GetWindowRect(control, &rect);
        std::printf("control %d %ld %ld %ld %ld %d %d\n", id, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, IsWindowVisible(control) ? 1 : 0,
                    IsWindowEnabled(control) ? 1 : 0);
    }
    HWND list = GetDlgItem(window, ID_LISTBOX1_PLAYLIST);
    const int count = int(SendMessageW(list, LB_GETCOUNT, 0, 0));
    std::printf("list %d %d %d\n", count, int(SendMessageW(list, LB_GETCURSEL, 0, 0)),
                int(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0)));
    for (int i = 0; i < count; ++i) {
        const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, WPARAM(i), 0);
        std::wstring text(size_t(length > 0 ? length : 0) + 1, L'\0');
        SendMessageW(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(wcslen(text.c_str()));
        std::printf("item %s\n", Utf16::toUtf8(text).c_str());
    }
    HWND trackbar = GetDlgItem(window, ID_SLIDER1_POSITION);
    std::printf("slider %d %d\n", int(SendMessageW(trackbar, TBM_GETPOS, 0, 0)),
                int(SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0)));
    // Another process's focus is known only through the window's thread.
    GUITHREADINFO thread{};
    thread.cbSize = sizeof(thread);
    const bool known = GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread) && thread.hwndFocus &&
                       GetParent(thread.hwndFocus) == window;
    std::printf("focus %d\n", known ? GetDlgCtrlID(thread.hwndFocus) : 0);
    EnumWindows(printBox, reinterpret_cast<LPARAM>(window));
    std::fflush(stdout);
    return 0;
}
