/*
 * Turns on file drops for the window and subclasses its procedure. Each WM_DROPFILES is read into
 * WTF-8 names in drop order, the drop handle is freed, and the names go to
 * DesktopFiles::DropFiles. The subclass removes itself on WM_NCDESTROY.
 */
#include "ui/win32/desktop/DropFilesReceiver.h"

#include "app/DesktopFiles.h"
#include "filesystem/WideName.h"

#include <commctrl.h>
#include <shellapi.h>

namespace {

constexpr UINT_PTR SubclassId = 0x4D52;

} // namespace

DropFilesReceiver::DropFilesReceiver(HWND window, DesktopFiles& files) : m_files(files)
{
    DragAcceptFiles(window, TRUE);
    SetWindowSubclass(window, subclassProc, SubclassId, reinterpret_cast<DWORD_PTR>(this));
}

std::vector<std::string> DropFilesReceiver::names(HDROP drop)
{
    std::vector<std::string> names;
    // The index 0xFFFFFFFF asks for the number of files rather than a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The call without a buffer returns the length without the NUL. The size passed adds one
        // for the terminator, and the resize trims the string to what was copied.
        std::wstring name(DragQueryFileW(drop, i, nullptr, 0), L'\0');
        name.resize(DragQueryFileW(drop, i, name.data(), UINT(name.size() + 1)));
        names.push_back(nameFromWide(name));
    }
    return names;
}

LRESULT CALLBACK DropFilesReceiver::subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                                 UINT_PTR, DWORD_PTR self)
{
    if (message == WM_DROPFILES) {
        HDROP drop = reinterpret_cast<HDROP>(wParam);
        const std::vector<std::string> dropped = names(drop);
        // DragFinish frees the drop's memory, so the names are copied out before it runs and the
        // core gets them afterwards.
        DragFinish(drop);
        reinterpret_cast<DropFilesReceiver*>(self)->m_files.DropFiles(dropped);
        // The message is answered as handled and does not reach the window's own procedure.
        return 0;
    }
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(window, subclassProc, SubclassId);
    return DefSubclassProc(window, message, wParam, lParam);
}
