#pragma once

#include "platform/PlayerWindow.h"
#include "ui/win32/WindowsApi.h"
#include "ui/win32/desktop/Win32TrayIcon.h"
#include "ui/win32/window/BackgroundPicture.h"
#include "ui/win32/window/ControlIds.h"
#include "ui/win32/window/Win32FileDialog.h"
#include "ui/win32/window/Win32IntervalTimer.h"
#include "ui/win32/window/Win32ListBox.h"
#include "ui/win32/window/Win32MessageBox.h"
#include "ui/win32/window/Win32Slider.h"
#include "ui/win32/window/WindowLayout.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// The player's one window as it exists before any handler runs: geometry, picture, icon, menus and
// controls, on one window class and one window procedure. It knows no handler: the window procedure turns
// the controls' notifications and the menu picks into the events of the window and its controls, and the
// event table connects them. The window is created hidden; show() shows it. It scales itself to the DPI of
// the monitor it is on (WindowLayout), and again when it moves to a monitor of another scale.
class MainWindow : public PlayerWindow
{
public:
    // The resources (icon group, background picture) are read from `module`.
    explicit MainWindow(HINSTANCE module);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    HWND handle() const { return m_window; }
    HWND control(ControlId id) const { return GetDlgItem(m_window, id); }
    const BackgroundPicture& background() const { return m_background; }
    UINT dpi() const { return m_layout.dpi(); }
    void show();

    Win32ListBox& playlistBox() override { return *m_playlistBox; }
    Win32Slider& positionSlider() override { return *m_positionSlider; }
    Win32IntervalTimer& progressTimer() override { return *m_progressTimer; }
    Win32FileDialog& fileDialog() override { return *m_fileDialog; }
    Win32TrayIcon& trayIcon() override { return *m_trayIcon; }
    Win32MessageBox& messageBox() override { return *m_messageBox; }

    void switchOnVisualStyle() override;
    void setOuterSize(int width, int height) override;
    std::vector<unsigned char> iconData() const override;
    bool isWindowShown() const override;
    void setWindowShown(bool shown) override;
    void minimizeWindow() override;
    void closeWindow() override;
    void postToWindowThread(std::function<void()> task) override;

    static constexpr UINT TrayMessage = WM_APP + 1;
    // Tasks posted from other threads are waiting (postToWindowThread).
    static constexpr UINT TasksMessage = WM_APP + 2;
    // The window class, by which a later start finds the running player's window.
    static constexpr const wchar_t* ClassName = L"MuqingPlayerMainWindow";

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void handleCommand(int id, WORD code, HWND control);
    LRESULT controlBackground(HDC dc, HWND control);
    void createMenus();
    void createControls();
    HWND createControl(const wchar_t* windowClass, const wchar_t* caption, DWORD style, DWORD extendedStyle,
                       ControlId id);
    void centreOnWorkArea();
    void loadIcons();
    SIZE outerSize(UINT dpi) const;
    LRESULT dpiChanged(UINT dpi, const RECT& suggested);

    HINSTANCE m_module;
    std::atomic<HWND> m_window = nullptr;
    std::mutex m_tasksMutex;
    std::deque<std::function<void()>> m_tasks;
    HWND m_lastFocus = nullptr;
    WindowLayout m_layout;
    SIZE m_outerAtBaseDpi{OuterWidth, OuterHeight}; // the size asked for, in pixels at 96 DPI
    HICON m_largeIcon = nullptr;
    HICON m_smallIcon = nullptr;
    UINT m_taskbarCreated = 0;
    BackgroundPicture m_background;
    std::unique_ptr<Win32ListBox> m_playlistBox;
    std::unique_ptr<Win32Slider> m_positionSlider;
    std::unique_ptr<Win32IntervalTimer> m_progressTimer;
    std::unique_ptr<Win32FileDialog> m_fileDialog;
    std::unique_ptr<Win32TrayIcon> m_trayIcon;
    std::unique_ptr<Win32MessageBox> m_messageBox;
};
