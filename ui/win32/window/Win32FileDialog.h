#pragma once

#include "platform/FileDialog.h"
#include "ui/win32/WindowsApi.h"

#include <string>
#include <vector>

// 通用对话框1 on the system's open dialog (GetOpenFileNameW), owned by the window: one existing file or
// several at once, the filter given as "description|pattern" pairs, opening in the folder of the last files
// chosen in this run.
class Win32FileDialog : public FileDialog
{
public:
    explicit Win32FileDialog(HWND owner);

    std::string filter() const override { return m_filter; }
    void setFilter(const std::string& filter) override;
    void showAndWait() override;
    std::vector<std::string> fileNames() const override { return m_fileNames; }

    // The filter as GetOpenFileNameW takes it: each part ended by a NUL, and one more NUL at the end.
    static std::wstring systemFilter(const std::string& filter);
    // The full paths in what the dialog writes back: one path, or the folder and then each file's name, each
    // ended by a NUL, the list by another.
    static std::vector<std::wstring> chosenPaths(const std::vector<wchar_t>& answer);

private:
    HWND m_owner;
    std::string m_filter;
    std::wstring m_systemFilter;
    std::vector<std::string> m_fileNames;
    std::wstring m_folder;
};
