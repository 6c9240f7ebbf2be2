/*
 * Subclasses the window to catch WM_APPCOMMAND and registers it as a shell hook window to receive
 * the registered SHELLHOOK message with HSHELL_APPCOMMAND. Both routes go through run, which maps
 * the APPCOMMAND code to a PlayerApp media command and runs it. Only the six mapped codes are
 * answered TRUE; every other message goes on to DefSubclassProc. The destructor undoes the
 * subclass and the registration only while the window still exists.
 */
#include "ui/win32/desktop/Win32MediaKeys.h"

#include "app/PlayerApp.h"

#include <commctrl.h>

#include <optional>

namespace {

using Command = PlayerApp::MediaCommand;

constexpr UINT_PTR SubclassId = 0x4D4B; // "MK"

// The player's command for an APPCOMMAND_* code; none for the codes it has no command for.
std::optional<Command> commandFor(int appCommand)
{
    switch (appCommand) {
    case APPCOMMAND_MEDIA_PLAY_PAUSE:
        return Command::PlayPause;
    case APPCOMMAND_MEDIA_PLAY:
        return Command::Play;
    case APPCOMMAND_MEDIA_PAUSE:
        return Command::Pause;
    case APPCOMMAND_MEDIA_STOP:
        return Command::Stop;
    case APPCOMMAND_MEDIA_NEXTTRACK:
        return Command::Next;
    case APPCOMMAND_MEDIA_PREVIOUSTRACK:
        return Command::Previous;
    default:
        return std::nullopt;
    }
}

} // namespace

Win32MediaKeys::Win32MediaKeys(HWND window, PlayerApp& app) : m_window(window), m_app(app)
{
    SetWindowSubclass(m_window, subclassProc, SubclassId, reinterpret_cast<DWORD_PTR>(this));
    // A failed registration returns 0, which subclassProc checks, so message 0 is never taken for
    // the shell's.
    m_shellHookMessage = RegisterWindowMessageW(L"SHELLHOOK");
    m_shellHookRegistered = RegisterShellHookWindow(m_window);
}

Win32MediaKeys::~Win32MediaKeys()
{
    // A destroyed window's handle is not used, so both undo calls are skipped.
    if (!IsWindow(m_window))
        return;
    if (m_shellHookRegistered)
        DeregisterShellHookWindow(m_window);
    RemoveWindowSubclass(m_window, subclassProc, SubclassId);
}

bool Win32MediaKeys::run(LPARAM appCommandParam)
{
    // GET_APPCOMMAND_LPARAM drops the device and key-state bits from the high word of lParam,
    // leaving the command code.
    const std::optional<Command> command = commandFor(GET_APPCOMMAND_LPARAM(appCommandParam));
    if (!command)
        return false;
    m_app.runMediaCommand(*command);
    return true;
}

LRESULT CALLBACK Win32MediaKeys::subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                              UINT_PTR, DWORD_PTR self)
{
    auto* keys = reinterpret_cast<Win32MediaKeys*>(self);
    if (message == WM_APPCOMMAND && keys->run(lParam))
        return TRUE;
    // The shell's message carries the same lParam as WM_APPCOMMAND did.
    if (message == keys->m_shellHookMessage && keys->m_shellHookMessage != 0 && wParam == HSHELL_APPCOMMAND &&
        keys->run(lParam))
        return TRUE;
    return DefSubclassProc(window, message, wParam, lParam);
}
