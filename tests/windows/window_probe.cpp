// Reads the player's window as Win32 sees it, for an end-to-end test that drives the real program under the
// same Wine: AT-SPI does not see Wine's windows. Prints one "key value..." line per fact, screen
// coordinates being X's root coordinates under Wine:
//   window <visible 0/1> <iconic 0/1> <left> <top> <width> <height>
//   control <id> <left> <top> <width> <height> <visible 0/1> <enabled 0/1>
//   list <count> <selection> <item height> and one "item <text>" line per item
//   focus <id of the control with the keyboard focus, 0 for none>
//   slider <position> <maximum>
//   box <title><TAB><text> for each message box the window owns
// With the arguments "answers SECONDS" it asks the window for nothing (WM_NULL, the message by which Windows
// tells a window that is not responding) every 20 ms for that long instead, and prints
//   answers <count> <longest answer in ms> <median in ms>
// With "maximum N SECONDS" it reads the slider's maximum every 10 ms until it is N, then prints "maximum N"
// at once (a caller reading the line knows the moment), or exits with 2 after SECONDS.
// With "modules" it prints "module <name>" for each module (the .exe, the DLLs) loaded in the window's
// process, the name in lower case.
// Exits with 1 when no window titled 木青播放器V1.1 exists.
// With arguments it sends the window a media command instead, as the keyboard or the shell sends it, and
// prints "answered <the window's answer>":
//   appcommand <APPCOMMAND code> [control id]   WM_APPCOMMAND, to the window or to one of its controls
//   shellhook <APPCOMMAND code>                 the shell's HSHELL_APPCOMMAND for a command nobody handled
//   thumbbutton <id>                            a click on a button under the taskbar thumbnail (WM_COMMAND
//                                               with THBN_CLICKED), as Explorer sends it
//   taskbarbutton <count>                       Explorer's TaskbarButtonCreated, count times in a row (the
//                                               answer is the last one's)
// With these arguments it acts on the window instead, as the system does, and prints what came back:
//   end-session     WM_QUERYENDSESSION then WM_ENDSESSION of a log-off, each sent with a time-out of 5 s:
//                   "query <reply> <ms>" and "end <sent 0/1> <ms>"
//   tray <event>... the tray icon's callback messages in Windows 10's (version 4) layout, posted as
//                   Explorer posts them; an event is a message number (0x400 is NIN_SELECT, 0x401
//                   NIN_KEYSELECT)
#include "ui/win32/Utf16.h"
#include "ui/win32/WindowsApi.h"
#include "ui/win32/window/ControlIds.h"

#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

void postTrayEvents(HWND window, int count, wchar_t** events)
{
    // Version 4: the event and the icon's number in lParam, the anchor point on the screen in wParam.
    for (int i = 0; i < count; ++i)
        PostMessageW(window, TrayMessage, MAKEWPARAM(100, 100),
                     MAKELPARAM(UINT(std::wcstoul(events[i], nullptr, 0)), TrayIconId));
}

} // namespace

// How long the window's thread takes to answer, over `seconds`.
int timeAnswers(HWND window, double seconds)
{
    LARGE_INTEGER frequency{}, start{}, now{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    std::vector<double> answers;
    for (now = start; double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart) < seconds;) {
        LARGE_INTEGER asked{};
        QueryPerformanceCounter(&asked);
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result))
            answers.push_back(10000);
        QueryPerformanceCounter(&now);
        answers.push_back(double(now.QuadPart - asked.QuadPart) * 1000 / double(frequency.QuadPart));
        Sleep(20);
        QueryPerformanceCounter(&now);
    }
    std::vector<double> sorted = answers;
    std::sort(sorted.begin(), sorted.end());
    std::printf("answers %zu %.1f %.1f\n", answers.size(), sorted.empty() ? 0. : sorted.back(),
                sorted.empty() ? 0. : sorted[sorted.size() / 2]);
    std::fflush(stdout);
    return 0;
}

// The modules loaded in the window's process, as Windows lists them to another process.
int printModules(HWND window)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    if (!process)
        return 3;
    std::vector<HMODULE> modules(256);
    DWORD needed = 0;
    while (EnumProcessModules(process, modules.data(), DWORD(modules.size() * sizeof(HMODULE)), &needed) &&
           needed > modules.size() * sizeof(HMODULE))
        modules.resize(needed / sizeof(HMODULE));
    modules.resize(std::min<size_t>(modules.size(), needed / sizeof(HMODULE)));
    for (HMODULE module : modules) {
        wchar_t name[MAX_PATH] = {};
        if (GetModuleBaseNameW(process, module, name, MAX_PATH)) {
            CharLowerW(name);
            std::printf("module %s\n", Utf16::toUtf8(name).c_str());
        }
    }
    CloseHandle(process);
    std::fflush(stdout);
    return modules.empty() ? 3 : 0;
}

int sendMediaCommand(HWND window, int argc, wchar_t** argv)
{
    const std::wstring how = argv[1];
    const int command = _wtoi(argv[2]);
    const LPARAM fromKeyboard = MAKELPARAM(0, FAPPCOMMAND_KEY | command);
    LRESULT answer = 0;
    if (how == L"appcommand") {
        HWND target = argc > 3 ? GetDlgItem(window, _wtoi(argv[3])) : window;
        answer = SendMessageW(target, WM_APPCOMMAND, reinterpret_cast<WPARAM>(target), fromKeyboard);
    } else if (how == L"shellhook") {
        answer = SendMessageW(window, RegisterWindowMessageW(L"SHELLHOOK"), HSHELL_APPCOMMAND, fromKeyboard);
    } else if (how == L"thumbbutton") {
        constexpr WORD ThumbnailButtonClicked = 0x1800; // THBN_CLICKED
        answer = SendMessageW(window, WM_COMMAND, MAKEWPARAM(command, ThumbnailButtonClicked), 0);
    } else if (how == L"taskbarbutton") {
        for (int i = 0; i < command; ++i)
            answer = SendMessageW(window, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
    } else {
        return 2;
    }
    std::printf("answered %lld\n", static_cast<long long>(answer));
    std::fflush(stdout);
    return 0;
}

int wmain(int argc, wchar_t** argv)
{
    HWND window = FindWindowW(L"MuqingPlayerMainWindow", L"木青播放器V1.1");
    if (!window)
        return 1;
    if (argc == 3 && std::wstring(argv[1]) == L"answers")
        return timeAnswers(window, _wtof(argv[2]));
    if (argc == 2 && std::wstring(argv[1]) == L"modules")
        return printModules(window);
    if (argc >= 2 && std::wstring(argv[1]) == L"end-session") {
        endSession(window);
        std::fflush(stdout);
        return 0;
    }
    if (argc >= 2 && std::wstring(argv[1]) == L"tray") {
        postTrayEvents(window, argc - 2, argv + 2);
        return 0;
    }
    if (argc == 4 && std::wstring(argv[1]) == L"maximum") {
        const int wanted = _wtoi(argv[2]);
        HWND trackbar = GetDlgItem(window, ID_SLIDER1_POSITION);
        for (DWORD start = GetTickCount(); GetTickCount() - start < DWORD(_wtof(argv[3]) * 1000); Sleep(10)) {
            if (int(SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0)) == wanted) {
                std::printf("maximum %d\n", wanted);
                std::fflush(stdout);
                return 0;
            }
        }
        return 2;
    }
    if (argc >= 3)
        return sendMediaCommand(window, argc, argv);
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
