#pragma once

// What the Win32 test programs share; included after doctest.
#include "ui/win32/ResourceIds.h"
#include "ui/win32/WindowsApi.h"

// Handles what the thread's queue holds, as the message loop does (a WM_QUIT is dropped).
inline void pump()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT)
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Runs the message loop until done() holds, 10 s at most; whether it came to hold.
template <typename Done> bool pumpUntil(Done done)
{
    for (int i = 0; i < 1000; ++i) {
        pump();
        if (done())
            return true;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return false;
}

// A control's rectangle in its window's client area.
inline RECT clientRect(HWND control, HWND window)
{
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The background bitmap as the program's resources hold it: a bottom-up 24-bit DIB.
struct ResourcePicture
{
    const BITMAPINFOHEADER* header = nullptr;
    ResourcePicture()
    {
        HMODULE module = GetModuleHandleW(nullptr);
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(IDB_BACKGROUND), RT_BITMAP);
        REQUIRE(found != nullptr);
        header = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(module, found)));
        REQUIRE(header != nullptr);
        REQUIRE(header->biBitCount == 24);
        REQUIRE(header->biWidth > 0);
        REQUIRE(header->biHeight > 0);
    }
    int width() const { return header->biWidth; }
    int height() const { return header->biHeight; }
    COLORREF pixel(int x, int y) const
    {
        const int stride = (header->biWidth * 3 + 3) / 4 * 4;
        const auto* row =
            reinterpret_cast<const BYTE*>(header) + header->biSize + stride * (height() - 1 - y);
        return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
};
