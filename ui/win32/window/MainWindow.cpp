#include "ui/win32/window/MainWindow.h"

#include "app/AuthorCredit.h"
#include "ui/win32/ResourceIds.h"
#include "ui/win32/Utf16.h"
#include "ui/win32/window/DisplayScale.h"
#include "ui/win32/window/IconFile.h"

#include <commctrl.h>

#include <string>

namespace {

const wchar_t* const WindowClassName = MainWindow::ClassName;
const wchar_t* const Title = L"木青播放器V1.1";
// WS_CLIPCHILDREN: the picture behind the controls is not painted over them first when the window is
// restored or repainted, which would flicker.
constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// Absent from older SDK headers: a window of per-monitor awareness (v2) is asked its size at a new DPI.
#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

void initCommonControls()
{
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_BAR_CLASSES;
    InitCommonControlsEx(&controls);
}

HICON loadIcon(HINSTANCE module, int width, int height)
{
    return static_cast<HICON>(
        LoadImageW(module, MAKEINTRESOURCEW(IDI_PLAYER_ICON), IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
}

// The window's icons are its own, at its DPI (WM_SETICON), not the class's.
void registerWindowClass(HINSTANCE module, WNDPROC procedure)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = module;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = WindowClassName;
    RegisterClassExW(&windowClass); // fails harmlessly when a second window registers it again
}

} // namespace

MainWindow::MainWindow(HINSTANCE module) : m_module(module), m_background(module, IDB_BACKGROUND)
{
    initCommonControls();
    registerWindowClass(module, windowProc);
    m_taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");

    m_window = CreateWindowExW(0, WindowClassName, Title, WindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                               OuterWidth, OuterHeight, nullptr, nullptr, module, this);
    // Laid out at the DPI of the monitor the window came up on.
    const UINT dpi = DisplayScale::windowDpi(m_window);
    m_layout.setDpi(dpi);
    m_background.setDpi(dpi);
    loadIcons();
    if (dpi != DisplayScale::BaseDpi) {
        const SIZE size = outerSize(m_layout.dpi());
        SetWindowPos(m_window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    createMenus();
    createControls();
    if (dpi != DisplayScale::BaseDpi)
        m_layout.applyTo(m_window); // the list's item height too
    m_progressTimer = std::make_unique<Win32IntervalTimer>(m_window, ID_TIMER1_PROGRESS);
    m_fileDialog = std::make_unique<Win32FileDialog>(m_window);
    m_trayIcon = std::make_unique<Win32TrayIcon>(m_window, TrayMessage);
    m_messageBox = std::make_unique<Win32MessageBox>(m_window);
    centreOnWorkArea();
}

MainWindow::~MainWindow()
{
    if (m_window)
        DestroyWindow(m_window);
    m_trayIcon.reset();
    if (m_largeIcon)
        DestroyIcon(m_largeIcon);
    if (m_smallIcon)
        DestroyIcon(m_smallIcon);
}

void MainWindow::createMenus()
{
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, ID_MENU_FILE_OPEN, L"打开");
    AppendMenuW(file, MF_STRING, ID_MENU_FILE_EXIT, L"退出");
    HMENU help = CreatePopupMenu();
    AppendMenuW(help, MF_STRING, ID_MENU_HELP_AUTHOR, L"作者");
    AppendMenuW(help, MF_STRING, ID_MENU_HELP_FILE, L"帮助文件");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"文件");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"帮助");
    SetMenu(m_window, bar); // destroyed with the window
}

HWND MainWindow::createControl(const wchar_t* windowClass, const wchar_t* caption, DWORD style,
                               DWORD extendedStyle, ControlId id)
{
    const RECT place = m_layout.place(id);
    HWND control = CreateWindowExW(extendedStyle, windowClass, caption, WS_CHILD | WS_VISIBLE | style,
                                   place.left, place.top, place.right, place.bottom, m_window,
                                   reinterpret_cast<HMENU>(INT_PTR(id)), m_module, nullptr);
    if (m_layout.font())
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_layout.font()), FALSE);
    return control;
}

void MainWindow::createControls()
{
    // Created in Tab order: along each row of buttons, then the slider, the list and the list's buttons;
    // each at its place in the layout.
    constexpr DWORD Button = WS_TABSTOP | BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE;
    createControl(WC_BUTTONW, L"打开", Button, 0, ID_BUTTON3_OPEN);
    createControl(WC_BUTTONW, L"退出", Button, 0, ID_BUTTON1_EXIT);
    createControl(WC_BUTTONW, L"托盘图标", Button, 0, ID_BUTTON5_TRAY);
    createControl(WC_BUTTONW, L"播放", Button, 0, ID_BUTTON2_PLAY);
    createControl(WC_BUTTONW, L"停止", Button, 0, ID_BUTTON4_STOP);

    HWND trackbar =
        createControl(TRACKBAR_CLASSW, L"", WS_TABSTOP | TBS_HORZ | TBS_NOTICKS, 0, ID_SLIDER1_POSITION);
    m_positionSlider = std::make_unique<Win32Slider>(trackbar);

    // LBS_NOINTEGRALHEIGHT: the list keeps its 168 pixels (at 96 DPI) instead of shrinking to whole items.
    HWND list = createControl(WC_LISTBOXW, L"", WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                              WS_EX_CLIENTEDGE, ID_LISTBOX1_PLAYLIST);
    m_playlistBox = std::make_unique<Win32ListBox>(list);

    createControl(WC_BUTTONW, L"删除", Button, 0, ID_BUTTON6_DELETE);
    createControl(WC_BUTTONW, L"清除列表", Button, 0, ID_BUTTON7_CLEAR);

    const std::wstring credit =
        Utf16::fromUtf8(AuthorCredit::nickname) + L"\r\n" + Utf16::fromUtf8(AuthorCredit::contactNumber);
    createControl(WC_STATICW, credit.c_str(), SS_LEFT | SS_NOPREFIX, 0, ID_LABEL1_CREDIT);
}

void MainWindow::loadIcons()
{
    const UINT dpi = m_layout.dpi();
    HICON large = loadIcon(m_module, DisplayScale::systemMetric(SM_CXICON, dpi),
                           DisplayScale::systemMetric(SM_CYICON, dpi));
    HICON small = loadIcon(m_module, DisplayScale::systemMetric(SM_CXSMICON, dpi),
                           DisplayScale::systemMetric(SM_CYSMICON, dpi));
    SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large));
    SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    if (m_largeIcon)
        DestroyIcon(m_largeIcon);
    if (m_smallIcon)
        DestroyIcon(m_smallIcon);
    m_largeIcon = large;
    m_smallIcon = small;
}

SIZE MainWindow::outerSize(UINT dpi) const
{
    return WindowLayout::outerSize(m_outerAtBaseDpi, WindowStyle, 0, dpi);
}

LRESULT MainWindow::dpiChanged(UINT dpi, const RECT& suggested)
{
    // The window moved to a monitor of another scale, or the scale changed: everything is laid out again
    // at the new DPI, and the window takes the place the system suggests.
    m_layout.setDpi(dpi);
    m_background.setDpi(dpi);
    loadIcons();
    m_layout.applyTo(m_window);
    SetWindowPos(m_window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(m_window, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
    return 0;
}

void MainWindow::centreOnWorkArea()
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromWindow(m_window, MONITOR_DEFAULTTOPRIMARY), &monitor))
        return;
    RECT frame{};
    GetWindowRect(m_window, &frame);
    const RECT& work = monitor.rcWork;
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(m_window, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::show()
{
    ShowWindow(m_window, SW_SHOW);
    UpdateWindow(m_window);
}

void MainWindow::switchOnVisualStyle()
{
    // The manifest asks for Common Controls 6, which draws the controls in the desktop's visual style.
    initCommonControls();
}

void MainWindow::setOuterSize(int width, int height)
{
    // The size is given over the whole frame, in pixels at 96 DPI: at another DPI the client area is
    // scaled, with the frame of that DPI around it.
    m_outerAtBaseDpi = {width, height};
    const SIZE size = outerSize(m_layout.dpi());
    SetWindowPos(m_window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::vector<unsigned char> MainWindow::iconData() const
{
    return IconFile::fromIconGroup(m_module, IDI_PLAYER_ICON);
}

bool MainWindow::isWindowShown() const
{
    return IsWindowVisible(m_window);
}

void MainWindow::setWindowShown(bool shown)
{
    if (!shown) {
        ShowWindow(m_window, SW_HIDE);
        return;
    }
    ShowWindow(m_window, IsIconic(m_window) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(m_window);
}

void MainWindow::minimizeWindow()
{
    ShowWindow(m_window, SW_MINIMIZE);
}

void MainWindow::postToWindowThread(std::function<void()> task)
{
    const std::lock_guard<std::mutex> lock(m_tasksMutex);
    m_tasks.push_back(std::move(task));
    // One message for tasks posted together; a window already gone takes none, and the tasks never run.
    if (m_tasks.size() == 1)
        PostMessageW(m_window, TasksMessage, 0, 0);
}

void MainWindow::closeWindow()
{
    DestroyWindow(m_window);
}

LRESULT CALLBACK MainWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* created = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        created->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    return self->handleMessage(message, wParam, lParam);
}

LRESULT MainWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND window = m_window;
    switch (message) {
    case WM_COMMAND:
        handleCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_HSCROLL:
        if (m_positionSlider && reinterpret_cast<HWND>(lParam) == m_positionSlider->handle())
            m_positionSlider->handleScroll(LOWORD(wParam));
        return 0;
    case WM_TIMER:
        if (wParam == ID_TIMER1_PROGRESS && m_progressTimer)
            m_progressTimer->handleTick();
        return 0;
    case TasksMessage: {
        std::deque<std::function<void()>> tasks;
        {
            const std::lock_guard<std::mutex> lock(m_tasksMutex);
            tasks.swap(m_tasks);
        }
        for (const std::function<void()>& task : tasks)
            task();
        return 0;
    }
    case TrayMessage:
        if (m_trayIcon)
            m_trayIcon->handleCallback(lParam, GetTickCount());
        return 0;
    case WM_ERASEBKGND: {
        // Also asked by themed buttons for what lies behind them, through a DC moved to their place.
        HDC dc = reinterpret_cast<HDC>(wParam);
        POINT origin{};
        GetViewportOrgEx(dc, &origin);
        RECT client{};
        GetClientRect(window, &client);
        m_background.paint(dc, client, {-origin.x, -origin.y});
        return 1;
    }
    case WM_CTLCOLORSTATIC: // the credit label and the trackbar
        return controlBackground(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(window, focus))
                m_lastFocus = focus;
        }
        break;
    case WM_SETFOCUS:
        // The window itself takes no keys: the focus goes back to the control that had it.
        SetFocus(m_lastFocus && IsWindow(m_lastFocus) ? m_lastFocus
                                                      : GetNextDlgTabItem(window, nullptr, FALSE));
        return 0;
    case WM_DPICHANGED:
        return dpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
    case WM_GETDPISCALEDSIZE:
        // The size at the new DPI is the layout's, not the present one scaled as a whole.
        *reinterpret_cast<SIZE*>(lParam) = outerSize(UINT(wParam));
        return TRUE;
    case WM_QUERYENDSESSION:
        return TRUE; // nothing to save: the player never holds up the end of the session
    case WM_ENDSESSION:
        // The session ends: the window goes at once, as by its close box, and the process with it.
        if (wParam)
            DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        if (m_trayIcon)
            m_trayIcon->remove();
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        m_window = nullptr;
        break;
    default:
        if (message == m_taskbarCreated && m_taskbarCreated != 0 && m_trayIcon) {
            m_trayIcon->handleTaskbarCreated();
            return 0;
        }
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void MainWindow::handleCommand(int id, WORD code, HWND control)
{
    if (!control) { // a menu pick
        switch (id) {
        case ID_MENU_FILE_OPEN:
            openMenuPicked.raise();
            break;
        case ID_MENU_FILE_EXIT:
            exitMenuPicked.raise();
            break;
        case ID_MENU_HELP_AUTHOR:
            authorMenuPicked.raise();
            break;
        case ID_MENU_HELP_FILE:
            helpMenuPicked.raise();
            break;
        }
        return;
    }
    if (id == ID_LISTBOX1_PLAYLIST) {
        if (m_playlistBox)
            m_playlistBox->handleNotification(code);
        return;
    }
    if (code != BN_CLICKED)
        return;
    switch (id) {
    case ID_BUTTON1_EXIT:
        exitButtonClicked.raise();
        break;
    case ID_BUTTON2_PLAY:
        playButtonClicked.raise();
        break;
    case ID_BUTTON3_OPEN:
        openButtonClicked.raise();
        break;
    case ID_BUTTON4_STOP:
        stopButtonClicked.raise();
        break;
    case ID_BUTTON5_TRAY:
        trayButtonClicked.raise();
        break;
    case ID_BUTTON6_DELETE:
        deleteButtonClicked.raise();
        break;
    case ID_BUTTON7_CLEAR:
        clearButtonClicked.raise();
        break;
    }
}

LRESULT MainWindow::controlBackground(HDC dc, HWND control)
{
    // The picture shows through behind the label's text and around the trackbar.
    RECT place{};
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&place), 2);
    SetBkMode(dc, TRANSPARENT);
    HBRUSH brush = m_background.brushFor(dc, place);
    if (!brush)
        return DefWindowProcW(m_window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                              reinterpret_cast<LPARAM>(control));
    return reinterpret_cast<LRESULT>(brush);
}
