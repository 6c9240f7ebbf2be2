#pragma once

#include "ui/win32/WindowsApi.h"

#include <shellapi.h>

#include <string>
#include <vector>

class DesktopFiles;

// Files dropped anywhere on the window (WM_DROPFILES), handed to the core's DropFiles in the order of the
// drop.
class DropFilesReceiver
{
public:
    DropFilesReceiver(HWND window, DesktopFiles& files);
    DropFilesReceiver(const DropFilesReceiver&) = delete;
    DropFilesReceiver& operator=(const DropFilesReceiver&) = delete;

    // The names (WTF-8) a drop holds, in its order.
    static std::vector<std::string> names(HDROP drop);

private:
    static LRESULT CALLBACK subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR self);

    DesktopFiles& m_files;
};
