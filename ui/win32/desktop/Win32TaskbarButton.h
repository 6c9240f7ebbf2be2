#pragma once

#include "ui/win32/WindowsApi.h"

#include <shobjidl.h>

#include <functional>

class PlayerApp;

// The window's button on the Windows taskbar: the track's progress on it (normal while playing, paused while
// paused, none when stopped) and three buttons under its thumbnail, previous, play/pause and next, which run
// the media keys' commands. Explorer announces each new taskbar button with the registered message
// "TaskbarButtonCreated": at the first show of the window, and again after Explorer restarted, when the
// buttons must be added anew. Only then is COM (ole32.dll) loaded and the shell's ITaskbarList3 made, so a
// start without a taskbar (Wine, Explorer not running) loads nothing and shows nothing.
class Win32TaskbarButton
{
public:
    // Makes the shell's taskbar list, initialised (HrInit), with one reference for the caller; nullptr when
    // there is none.
    using TaskbarListFactory = std::function<ITaskbarList3*()>;

    // The thumbnail buttons' ids, which WM_COMMAND carries with THBN_CLICKED.
    enum ButtonId : UINT { PreviousButton = 1, PlayPauseButton = 2, NextButton = 3 };

    // Listens on the window's messages (a subclass of its procedure) and on the core's `changed` event.
    Win32TaskbarButton(HWND window, PlayerApp& app, TaskbarListFactory makeTaskbarList = systemTaskbarList);
    ~Win32TaskbarButton();
    Win32TaskbarButton(const Win32TaskbarButton&) = delete;
    Win32TaskbarButton& operator=(const Win32TaskbarButton&) = delete;

    // CLSID_TaskbarList through COM, looked up at the first call; the calling thread joins a
    // single-threaded apartment for good.
    static ITaskbarList3* systemTaskbarList();

private:
    static LRESULT CALLBACK subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR self);
    void taskbarButtonCreated();
    bool buttonClicked(UINT id);
    void showPlayback();
    void showProgress();
    void showButtons();
    // The three buttons as the playback stands, with `mask`; returns that state as m_buttonsShown counts it.
    int fillButtons(THUMBBUTTON (&buttons)[3], DWORD mask) const;
    void releaseTaskbarList();

    HWND m_window;
    PlayerApp& m_app;
    TaskbarListFactory m_makeTaskbarList;
    UINT m_buttonCreatedMessage = 0;
    ITaskbarList3* m_taskbarList = nullptr;
    HICON m_previousIcon = nullptr;
    HICON m_playIcon = nullptr;
    HICON m_pauseIcon = nullptr;
    HICON m_nextIcon = nullptr;
    // What the taskbar shows now, so that only a change is sent; -1: nothing sent to this taskbar yet.
    int m_progressState = -1;
    ULONGLONG m_progressDone = 0;
    ULONGLONG m_progressTotal = 0;
    bool m_buttonsAdded = false;
    int m_buttonsShown = -1; // 1 while playing (the pause button shown), + 2 while the list has items
};
