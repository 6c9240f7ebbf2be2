#include "ui/win32/window/Win32FileDialog.h"

#include "filesystem/WideName.h"
#include "ui/win32/Utf16.h"

#include <commdlg.h>

#include <vector>

namespace {

// The dialog's library is loaded the first time the dialog opens, from the system folder only: linked with
// the program it would load at start-up, with the printing support it pulls in, megabytes the player needs
// only while the dialog shows.
using GetOpenFileNameFunction = BOOL(WINAPI*)(LPOPENFILENAMEW);

GetOpenFileNameFunction getOpenFileName()
{
    static const auto function = [] {
        HMODULE library = LoadLibraryExW(L"comdlg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        FARPROC address = library ? GetProcAddress(library, "GetOpenFileNameW") : nullptr;
        return reinterpret_cast<GetOpenFileNameFunction>(reinterpret_cast<void*>(address));
    }();
    return function;
}

} // namespace

Win32FileDialog::Win32FileDialog(HWND owner) : m_owner(owner) {}

void Win32FileDialog::setFilter(const std::string& filter)
{
    m_filter = filter;
    m_systemFilter = systemFilter(filter);
}

std::wstring Win32FileDialog::systemFilter(const std::string& filter)
{
    std::vector<std::wstring> parts;
    std::wstring rest = Utf16::fromUtf8(filter);
    for (;;) {
        const std::wstring::size_type bar = rest.find(L'|');
        parts.push_back(rest.substr(0, bar));
        if (bar == std::wstring::npos)
            break;
        rest.erase(0, bar + 1);
    }
    // A description without a pattern is no filter entry.
    if (parts.size() % 2 != 0)
        parts.pop_back();
    std::wstring result;
    for (const std::wstring& part : parts) {
        result += part;
        result += L'\0';
    }
    if (!result.empty())
        result += L'\0';
    return result;
}

std::vector<std::wstring> Win32FileDialog::chosenPaths(const std::vector<wchar_t>& answer)
{
    std::vector<std::wstring> parts;
    for (size_t start = 0; start < answer.size() && answer[start] != L'\0';) {
        size_t end = start;
        while (end < answer.size() && answer[end] != L'\0')
            ++end;
        parts.emplace_back(answer.data() + start, end - start);
        start = end + 1;
    }
    if (parts.size() <= 1)
        return parts;
    std::wstring folder = parts.front();
    if (folder.back() != L'\\')
        folder += L'\\';
    std::vector<std::wstring> paths;
    for (size_t i = 1; i < parts.size(); ++i)
        paths.push_back(folder + parts[i]);
    return paths;
}

void Win32FileDialog::showAndWait()
{
    // Room for a few hundred files picked at once.
    std::vector<wchar_t> chosen(65536, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = m_owner;
    dialog.lpstrFilter = m_systemFilter.empty() ? nullptr : m_systemFilter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = chosen.data();
    dialog.nMaxFile = DWORD(chosen.size());
    dialog.lpstrInitialDir = m_folder.empty() ? nullptr : m_folder.c_str();
    // OFN_NOCHANGEDIR: the process's current folder stays where it was; the last folder lives here only.
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_DONTADDTORECENT | OFN_NOCHANGEDIR |
                   OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ALLOWMULTISELECT;
    // The dialog initialises COM on this thread itself for as long as it shows.
    const GetOpenFileNameFunction openFileName = getOpenFileName();
    m_fileNames.clear();
    if (!openFileName || !openFileName(&dialog))
        return;
    const std::vector<std::wstring> paths = chosenPaths(chosen);
    for (const std::wstring& path : paths)
        m_fileNames.push_back(nameFromWide(path));
    const std::wstring first(chosen.data());
    if (dialog.nFileOffset > 0 && dialog.nFileOffset <= first.size() + 1)
        m_folder = first.substr(0, dialog.nFileOffset);
}
