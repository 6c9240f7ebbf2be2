// The Win32 floor with the player's controls: the least a Win32 program with what the player's window holds
// costs under Wine, made with the same toolchain and linked the same way, with no sound, no picture and no
// core: the same menu bar, seven push buttons, the trackbar, the list box and the credit label, at the
// player's rectangles, with its Chinese captions in the system's message font, and the same manifest
// (version 6 of the common controls).
#include <windows.h>

#include <commctrl.h>

namespace {

LRESULT CALLBACK floorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HMENU menuBar()
{
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, 1, L"打开");
    AppendMenuW(file, MF_STRING, 2, L"退出");
    HMENU help = CreatePopupMenu();
    AppendMenuW(help, MF_STRING, 3, L"作者");
    AppendMenuW(help, MF_STRING, 4, L"帮助文件");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"文件");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"帮助");
    return bar;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = floorProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"Win32FloorControls";
    if (!RegisterClassExW(&windowClass))
        return 1;
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"木青播放器V1.1",
                                  WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 316, 403, nullptr, menuBar(), instance, nullptr);
    if (!window)
        return 1;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    HFONT font = SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)
                     ? CreateFontIndirectW(&metrics.lfMessageFont)
                     : nullptr;
    struct Control
    {
        const wchar_t* windowClass;
        const wchar_t* caption;
        DWORD style;
        DWORD extendedStyle;
        RECT rect; // left, top, width, height
    };
    constexpr DWORD Button = WS_TABSTOP | BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE;
    const Control all[] = {
        {WC_BUTTONW, L"打开", Button, 0, {40, 16, 53, 32}},
        {WC_BUTTONW, L"退出", Button, 0, {136, 16, 53, 32}},
        {WC_BUTTONW, L"托盘图标", Button, 0, {232, 32, 48, 40}},
        {WC_BUTTONW, L"播放", Button, 0, {40, 56, 53, 32}},
        {WC_BUTTONW, L"停止", Button, 0, {136, 56, 53, 32}},
        {TRACKBAR_CLASSW, L"", WS_TABSTOP | TBS_HORZ | TBS_NOTICKS, 0, {16, 96, 216, 32}},
        {WC_LISTBOXW, L"", WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, WS_EX_CLIENTEDGE,
         {24, 144, 208, 168}},
        {WC_BUTTONW, L"删除", Button, 0, {240, 176, 56, 32}},
        {WC_BUTTONW, L"清除列表", Button, 0, {240, 246, 56, 40}},
        {WC_STATICW, L"木青\r\n00000000", SS_LEFT | SS_NOPREFIX, 0, {176, 322, 120, 17}},
    };
    for (const Control& c : all) {
        HWND control = CreateWindowExW(c.extendedStyle, c.windowClass, c.caption, WS_CHILD | WS_VISIBLE | c.style,
                                       c.rect.left, c.rect.top, c.rect.right, c.rect.bottom, window, nullptr,
                                       instance, nullptr);
        if (control && font)
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    ShowWindow(window, show);
    UpdateWindow(window);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (font)
        DeleteObject(font);
    return 0;
}
