#include "ui/win32/window/Win32IntervalTimer.h"

Win32IntervalTimer::Win32IntervalTimer(HWND window, UINT_PTR id) : m_window(window), m_id(id) {}

Win32IntervalTimer::~Win32IntervalTimer()
{
    if (m_interval > 0 && IsWindow(m_window))
        KillTimer(m_window, m_id);
}

void Win32IntervalTimer::setInterval(int milliseconds)
{
    m_interval = milliseconds > 0 ? milliseconds : 0;
    if (m_interval == 0) {
        KillTimer(m_window, m_id);
        return;
    }
    SetTimer(m_window, m_id, UINT(m_interval), nullptr);
    m_startedAt = GetTickCount64();
}

void Win32IntervalTimer::handleTick()
{
    // KillTimer and SetTimer leave a WM_TIMER that is already in the queue where it is: a tick of the
    // stopped timer, or one due before the count started afresh, is not a tick of the timer as it is now.
    if (m_interval == 0 || GetTickCount64() - m_startedAt < uint64_t(m_interval) / 2)
        return;
    tick.raise();
}
