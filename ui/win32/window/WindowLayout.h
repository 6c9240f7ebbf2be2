#pragma once

#include "ui/win32/WindowsApi.h"
#include "ui/win32/window/ControlIds.h"

// Where the window's controls stand at a DPI, and in which font: the rectangles of the window's definition
// (at 96 DPI) scaled by DPI/96 edge by edge, the message font of that DPI, and the list's item height
// scaled as the rectangles are. At 96 DPI the rectangles and the font are the definition's own.
class WindowLayout
{
public:
    WindowLayout() = default;
    ~WindowLayout();
    WindowLayout(const WindowLayout&) = delete;
    WindowLayout& operator=(const WindowLayout&) = delete;

    // Takes `dpi`, with the message font of that DPI.
    void setDpi(UINT dpi);
    UINT dpi() const { return m_dpi; }
    HFONT font() const { return m_font; }

    // The control's rectangle at the layout's DPI, as left, top, width and height.
    RECT place(ControlId id) const;
    // Moves the controls of `window` to their places and gives them the font, the list its item height.
    void applyTo(HWND window) const;
    // The outer size at `dpi` of a window whose outer size at 96 DPI is `outerAtBase`: the client area
    // scaled, the frame, title bar and menu bar of that DPI around it.
    static SIZE outerSize(SIZE outerAtBase, DWORD style, DWORD extendedStyle, UINT dpi);

private:
    UINT m_dpi = 0;
    HFONT m_font = nullptr;
    int m_itemHeight = 0; // the list's, 0 for the list's own at 96 DPI
};
