#pragma once

#include "platform/Slider.h"
#include "ui/win32/WindowsApi.h"

// 滑块条1 on a Win32 trackbar (msctls_trackbar32): range 1 .. 10, page 5, line 1 at creation. TBM_SETPOS
// notifies nobody. The user's moves arrive as WM_HSCROLL at the parent and are raised from there (through
// MainWindow), once per move that changed the position: a page click or a key at once, a drag when the
// thumb is let go. While the user holds the thumb the trackbar takes TBM_SETPOS as it would at any time,
// jumping under the mouse and ending the drag at the written place; so what the program writes meanwhile
// is only kept, and the trackbar follows when the thumb is let go.
class Win32Slider : public Slider
{
public:
    explicit Win32Slider(HWND trackbar);
    ~Win32Slider() override;
    Win32Slider(const Win32Slider&) = delete;
    Win32Slider& operator=(const Win32Slider&) = delete;

    HWND handle() const { return m_trackbar; }
    // Whether the user holds the thumb.
    bool isHeld() const { return m_held; }
    // Where the trackbar shows the thumb (the user's place while it is held).
    int thumbPosition() const;

    int position() const override { return m_position; }
    void setPosition(int position) override;
    int maximumPosition() const override;
    void setMaximumPosition(int maximum) override;
    void enable() override;
    void disable() override;

    // The scroll code (TB_*) of a WM_HSCROLL from the trackbar.
    void handleScroll(WORD code);

private:
    static LRESULT CALLBACK subclassProc(HWND trackbar, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self);

    HWND m_trackbar;
    int m_position = 1; // the position as the program knows it
    bool m_held = false;
};
