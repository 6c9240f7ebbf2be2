#include "ui/win32/window/Win32Slider.h"

#include <commctrl.h>

#include <algorithm>

Win32Slider::Win32Slider(HWND trackbar) : m_trackbar(trackbar)
{
    SendMessageW(m_trackbar, TBM_SETRANGEMIN, FALSE, MinimumPosition);
    SendMessageW(m_trackbar, TBM_SETRANGEMAX, FALSE, 10);
    SendMessageW(m_trackbar, TBM_SETPAGESIZE, 0, 5);
    SendMessageW(m_trackbar, TBM_SETLINESIZE, 0, 1);
    SendMessageW(m_trackbar, TBM_SETPOS, TRUE, m_position);
    SetWindowSubclass(m_trackbar, subclassProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

Win32Slider::~Win32Slider()
{
    if (IsWindow(m_trackbar))
        RemoveWindowSubclass(m_trackbar, subclassProc, 0);
}

int Win32Slider::thumbPosition() const
{
    return int(SendMessageW(m_trackbar, TBM_GETPOS, 0, 0));
}

void Win32Slider::setPosition(int position)
{
    m_position = std::clamp(position, int(MinimumPosition), maximumPosition());
    if (!m_held)
        SendMessageW(m_trackbar, TBM_SETPOS, TRUE, m_position);
}

int Win32Slider::maximumPosition() const
{
    return int(SendMessageW(m_trackbar, TBM_GETRANGEMAX, 0, 0));
}

void Win32Slider::setMaximumPosition(int maximum)
{
    // The trackbar would take a maximum below its minimum as it comes.
    const int kept = std::max(int(MinimumPosition), maximum);
    // The same maximum again (each tick writes it) is not redrawn.
    if (SendMessageW(m_trackbar, TBM_GETRANGEMAX, 0, 0) != kept)
        SendMessageW(m_trackbar, TBM_SETRANGEMAX, TRUE, kept);
    m_position = std::min(m_position, kept);
}

void Win32Slider::enable()
{
    EnableWindow(m_trackbar, TRUE);
}

void Win32Slider::disable()
{
    EnableWindow(m_trackbar, FALSE);
}

void Win32Slider::handleScroll(WORD code)
{
    switch (code) {
    case TB_THUMBTRACK:
        m_held = true;
        return;
    case TB_THUMBPOSITION:
    case TB_ENDTRACK: // after every move, and when the trackbar loses the mouse
        m_held = false;
        break;
    default: // TB_LINEUP, TB_LINEDOWN, TB_PAGEUP, TB_PAGEDOWN, TB_TOP, TB_BOTTOM
        if (m_held)
            return;
        break;
    }
    const int shown = thumbPosition();
    if (shown == m_position)
        return;
    m_position = shown;
    positionChangedByUser.raise();
}

LRESULT CALLBACK Win32Slider::subclassProc(HWND trackbar, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR, DWORD_PTR self)
{
    auto* slider = reinterpret_cast<Win32Slider*>(self);
    switch (message) {
    case WM_LBUTTONDOWN: {
        // The hold starts with the press on the thumb; the trackbar reports it only once the thumb moves.
        RECT thumb{};
        SendMessageW(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
        const POINT at{short(LOWORD(lParam)), short(HIWORD(lParam))};
        if (PtInRect(&thumb, at))
            slider->m_held = true;
        break;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(trackbar, subclassProc, 0);
        break;
    }
    return DefSubclassProc(trackbar, message, wParam, lParam);
}
