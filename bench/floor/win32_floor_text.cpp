// The Win32 floor with the player's Chinese text: the bare floor's window with the player's title and one
// static control holding the player's Chinese captions, in the font the player gives its controls (the
// system's message font). It loads the CJK font and draws the same glyphs, so that what Chinese text costs
// under Wine shows apart from the rest of the player.
#include <windows.h>

namespace {

LRESULT CALLBACK floorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = floorProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"Win32FloorText";
    if (!RegisterClassExW(&windowClass))
        return 1;
    HWND window =
        CreateWindowExW(0, windowClass.lpszClassName, L"木青播放器V1.1", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, 316, 403, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    HWND label =
        CreateWindowExW(0, L"STATIC", L"文件 帮助 打开 退出 作者 帮助文件\n播放 停止 托盘图标 删除 清除列表",
                        WS_CHILD | WS_VISIBLE, 16, 16, 280, 40, window, nullptr, instance, nullptr);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    HFONT font = SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)
                     ? CreateFontIndirectW(&metrics.lfMessageFont)
                     : nullptr;
    if (label && font)
        SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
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
