/*
 * Answers DPI questions (a window's DPI, the frame around a client area, system metrics, the
 * message font) through user32's per-monitor functions when all four of them exist and their use
 * is not turned off. Otherwise it uses the system-DPI calls and scales their answers from the
 * screen's DPI to the DPI asked for. The functions are looked up by name once, at the first query.
 * Every scaling goes through MulDiv, which rounds to the nearest integer.
 */
#include "ui/win32/window/DisplayScale.h"

namespace {

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using GetSystemMetricsForDpiFunction = int(WINAPI*)(int, UINT);
using SystemParametersInfoForDpiFunction = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);

// The four functions, resolved from the user32 already loaded in the process; each stays null
// where the system lacks it.
struct PerMonitorFunctions
{
    GetDpiForWindowFunction getDpiForWindow = nullptr;
    AdjustWindowRectExForDpiFunction adjustWindowRectExForDpi = nullptr;
    GetSystemMetricsForDpiFunction getSystemMetricsForDpi = nullptr;
    SystemParametersInfoForDpiFunction systemParametersInfoForDpi = nullptr;

    PerMonitorFunctions()
    {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        if (!user32)
            return;
        // Through void*: the functions' own types differ from FARPROC's.
        getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
            reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
        adjustWindowRectExForDpi = reinterpret_cast<AdjustWindowRectExForDpiFunction>(
            reinterpret_cast<void*>(GetProcAddress(user32, "AdjustWindowRectExForDpi")));
        getSystemMetricsForDpi = reinterpret_cast<GetSystemMetricsForDpiFunction>(
            reinterpret_cast<void*>(GetProcAddress(user32, "GetSystemMetricsForDpi")));
        systemParametersInfoForDpi = reinterpret_cast<SystemParametersInfoForDpiFunction>(
            reinterpret_cast<void*>(GetProcAddress(user32, "SystemParametersInfoForDpi")));
    }

    // If any one is missing, every query takes the system-DPI path, so the two paths are never
    // mixed.
    bool complete() const
    {
        return getDpiForWindow && adjustWindowRectExForDpi && getSystemMetricsForDpi &&
               systemParametersInfoForDpi;
    }
};

// Set by usePerMonitorFunctions; false forces the system-DPI path even where the functions exist.
bool perMonitorFunctionsUsed = true;

const PerMonitorFunctions& perMonitor()
{
    // Resolved on the first call only; a function-local static is initialised once, even across
    // threads.
    static const PerMonitorFunctions functions;
    return functions;
}

UINT systemDpi()
{
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen)
        ReleaseDC(nullptr, screen);
    // Without a screen DC, or with a zero answer, the base DPI stands in.
    return dpi > 0 ? UINT(dpi) : DisplayScale::BaseDpi;
}

// Without the per-monitor functions the system answers at its own DPI, and a value for another DPI is
// that answer scaled.
int fromSystemDpi(int value, UINT dpi)
{
    // Example: a 20-pixel border at a system DPI of 144, asked for at 96, gives MulDiv(20, 96,
    // 144) = 13.
    return MulDiv(value, int(dpi), int(systemDpi()));
}

} // namespace

namespace DisplayScale {

bool hasPerMonitorFunctions()
{
    return perMonitorFunctionsUsed && perMonitor().complete();
}

void usePerMonitorFunctions(bool use)
{
    perMonitorFunctionsUsed = use;
}

UINT windowDpi(HWND window)
{
    if (hasPerMonitorFunctions()) {
        const UINT dpi = perMonitor().getDpiForWindow(window);
        // A zero answer falls through to the system DPI.
        if (dpi > 0)
            return dpi;
    }
    return systemDpi();
}

int scaled(int value, UINT dpi)
{
    // Example: 10 at 144 DPI gives MulDiv(10, 144, 96) = 15.
    return MulDiv(value, int(dpi), int(BaseDpi));
}

RECT scaled(const RECT& rect, UINT dpi)
{
    return {scaled(int(rect.left), dpi), scaled(int(rect.top), dpi), scaled(int(rect.right), dpi),
            scaled(int(rect.bottom), dpi)};
}

RECT frameAround(const RECT& client, DWORD style, DWORD extendedStyle, bool menu, UINT dpi)
{
    RECT frame = client;
    if (hasPerMonitorFunctions()) {
        perMonitor().adjustWindowRectExForDpi(&frame, style, menu, extendedStyle, dpi);
        return frame;
    }
    // Each side's thickness is taken as its distance from the client edge and scaled by itself, so
    // a client rectangle that does not start at 0 keeps its place.
    AdjustWindowRectEx(&frame, style, menu, extendedStyle);
    // The frame's parts at the system's DPI, scaled to `dpi`.
    return {client.left - fromSystemDpi(int(client.left - frame.left), dpi),
            client.top - fromSystemDpi(int(client.top - frame.top), dpi),
            client.right + fromSystemDpi(int(frame.right - client.right), dpi),
            client.bottom + fromSystemDpi(int(frame.bottom - client.bottom), dpi)};
}

int systemMetric(int index, UINT dpi)
{
    if (hasPerMonitorFunctions())
        return perMonitor().getSystemMetricsForDpi(index, dpi);
    return fromSystemDpi(GetSystemMetrics(index), dpi);
}

bool messageFont(UINT dpi, LOGFONTW& font)
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (hasPerMonitorFunctions()) {
        if (!perMonitor().systemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0,
                                                     dpi))
            return false;
        // This font is already sized for `dpi`, so it is returned unscaled.
        font = metrics.lfMessageFont;
        return true;
    }
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
        return false;
    font = metrics.lfMessageFont;
    // lfHeight is commonly negative (a character height); MulDiv keeps the sign while scaling it.
    font.lfHeight = fromSystemDpi(font.lfHeight, dpi);
    return true;
}

} // namespace DisplayScale
