#pragma once

#include "ui/win32/WindowsApi.h"

class PlayerApp;

// Keeps the PC from its idle sleep while a track sounds, on the window's thread: ES_CONTINUOUS |
// ES_SYSTEM_REQUIRED while the player plays, ES_CONTINUOUS alone (the thread's request cleared) when it
// pauses, stops, and when the player ends. The display may still turn off and the screen saver and lock come
// as set; the user's sleep, the power button and the lid are never held up. Windows drops the request with
// the thread, also when the process is killed.
class Win32SleepInhibitor
{
public:
    using SetExecutionState = EXECUTION_STATE(WINAPI*)(EXECUTION_STATE);

    // `setState` stands in for SetThreadExecutionState in the tests.
    explicit Win32SleepInhibitor(PlayerApp& app, SetExecutionState setState = SetThreadExecutionState);
    ~Win32SleepInhibitor();
    Win32SleepInhibitor(const Win32SleepInhibitor&) = delete;
    Win32SleepInhibitor& operator=(const Win32SleepInhibitor&) = delete;

private:
    void keepAwake(bool playing);

    PlayerApp& m_app;
    SetExecutionState m_setState;
    bool m_held = false;
};
