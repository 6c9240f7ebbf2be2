#pragma once

#include "ui/win32/WindowsApi.h"

// The display's scale as the window needs it: the DPI of the monitor a window is on, and the frame
// metrics, system metrics and message font at a given DPI. The per-monitor functions exist from Windows 10
// 1607 on and are looked up when the program runs; where they are missing, every monitor is taken at the
// system's DPI, so one program file starts on every Windows from 7 on.
namespace DisplayScale {

constexpr UINT BaseDpi = 96; // the DPI at which the window's geometry is defined

// The DPI of the monitor that `window` is on; the system's DPI without the per-monitor functions.
UINT windowDpi(HWND window);
// Whether the per-monitor functions are there (and used).
bool hasPerMonitorFunctions();
// For the tests: false makes the program behave as on a Windows without the per-monitor functions.
void usePerMonitorFunctions(bool use);

// `value` pixels at BaseDpi, in pixels at `dpi`, rounded to the nearest.
int scaled(int value, UINT dpi);
// A rectangle at BaseDpi scaled edge by edge, so that controls that meet or keep a gap at BaseDpi meet or
// keep the scaled gap.
RECT scaled(const RECT& rect, UINT dpi);

// AdjustWindowRectEx at `dpi`: the frame, title bar and one row of menu of that DPI.
RECT frameAround(const RECT& client, DWORD style, DWORD extendedStyle, bool menu, UINT dpi);
// GetSystemMetrics at `dpi`.
int systemMetric(int index, UINT dpi);
// The message font at `dpi`; false when the system gives none.
bool messageFont(UINT dpi, LOGFONTW& font);

} // namespace DisplayScale
