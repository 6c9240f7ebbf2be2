#pragma once

#include "ui/win32/WindowsApi.h"

#include <optional>
#include <string>
#include <vector>

class DesktopFiles;

// The second start on Windows. The first player of the desktop session holds a named mutex; a later start
// with files finds the player's window by its class and hands the names over in one WM_COPYDATA, whose
// result says at once whether the player took them (it queues them); taken, the later start ends. When the
// player's window does not appear within two seconds, or refuses, or does not answer, the later start goes
// on to a window of its own. The message carries its deadline, two seconds after the start began
// (GetTickCount64, which all processes share): a player that finds it only later refuses it. The sender
// waits for the result a second past the deadline, so that a "taken" given in time always reaches it:
// whatever the timing, exactly one of the two players opens the files.
class CopyDataHandover
{
public:
    static constexpr ULONG_PTR Tag = 0x4D515046; // "MQPF": the player's file names
    static constexpr ULONGLONG AnswerTimeoutMs = 2000;
    static constexpr ULONGLONG AnswerGraceMs = 1000;

    // Takes the session's mutex; firstPlayer() tells whether no player held it before.
    CopyDataHandover();
    ~CopyDataHandover();
    CopyDataHandover(const CopyDataHandover&) = delete;
    CopyDataHandover& operator=(const CopyDataHandover&) = delete;

    bool firstPlayer() const { return m_first; }
    // Hands the names (WTF-8) to the running player's window; whether it took them in time.
    static bool handOver(const std::vector<std::string>& names);
    // The message's bytes: the deadline, then each name in UTF-16 ended by a NUL.
    static std::vector<unsigned char> message(const std::vector<std::string>& names, ULONGLONG deadline);
    // The names a message holds; nothing when it is malformed or came after its deadline.
    static std::optional<std::vector<std::string>> names(const void* data, size_t size, ULONGLONG now);

    // From now on the window takes the names later starts hand over, for the core's second-start command.
    void receiveAt(HWND window, DesktopFiles& files);

private:
    static LRESULT CALLBACK subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR self);

    HANDLE m_mutex = nullptr;
    bool m_first = true;
    DesktopFiles* m_files = nullptr;
};
