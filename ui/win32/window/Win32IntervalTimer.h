#pragma once

#include "platform/IntervalTimer.h"
#include "ui/win32/WindowsApi.h"

#include <cstdint>

// 时钟1 on a window timer (SetTimer/KillTimer): WM_TIMER reaches the window, which hands it here. SetTimer
// on a running timer starts its count afresh.
class Win32IntervalTimer : public IntervalTimer
{
public:
    Win32IntervalTimer(HWND window, UINT_PTR id);
    ~Win32IntervalTimer() override;
    Win32IntervalTimer(const Win32IntervalTimer&) = delete;
    Win32IntervalTimer& operator=(const Win32IntervalTimer&) = delete;

    int interval() const override { return m_interval; }
    void setInterval(int milliseconds) override;

    // A WM_TIMER for this timer.
    void handleTick();

private:
    HWND m_window;
    UINT_PTR m_id;
    int m_interval = 0;
    uint64_t m_startedAt = 0;
};
