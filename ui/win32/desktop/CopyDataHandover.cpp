#include "ui/win32/desktop/CopyDataHandover.h"

#include "app/DesktopFiles.h"
#include "filesystem/WideName.h"
#include "ui/win32/window/MainWindow.h"

#include <commctrl.h>

#include <cstring>

namespace {

// Local\: one player per desktop session, that is per user at the desktop.
const wchar_t* const MutexName = L"Local\\io.github.muqing.player";
constexpr UINT_PTR SubclassId = 0x4D51;

} // namespace

CopyDataHandover::CopyDataHandover()
{
    m_mutex = CreateMutexW(nullptr, FALSE, MutexName);
    m_first = !m_mutex || GetLastError() != ERROR_ALREADY_EXISTS;
}

CopyDataHandover::~CopyDataHandover()
{
    if (m_mutex)
        CloseHandle(m_mutex);
}

std::vector<unsigned char> CopyDataHandover::message(const std::vector<std::string>& names,
                                                     ULONGLONG deadline)
{
    std::vector<unsigned char> bytes(sizeof deadline);
    std::memcpy(bytes.data(), &deadline, sizeof deadline);
    for (const std::string& name : names) {
        const std::wstring wide = wideName(name) + L'\0';
        const auto* begin = reinterpret_cast<const unsigned char*>(wide.data());
        bytes.insert(bytes.end(), begin, begin + wide.size() * sizeof(wchar_t));
    }
    return bytes;
}

std::optional<std::vector<std::string>> CopyDataHandover::names(const void* data, size_t size, ULONGLONG now)
{
    ULONGLONG deadline = 0;
    if (!data || size < sizeof deadline || (size - sizeof deadline) % sizeof(wchar_t) != 0)
        return std::nullopt;
    std::memcpy(&deadline, data, sizeof deadline);
    if (now > deadline)
        return std::nullopt;
    std::vector<std::string> names;
    std::wstring text((size - sizeof deadline) / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), static_cast<const unsigned char*>(data) + sizeof deadline,
                size - sizeof deadline);
    // Only names ended by their NUL: a message cut short adds nothing of its last name.
    for (std::wstring::size_type start = 0, end; (end = text.find(L'\0', start)) != std::wstring::npos;
         start = end + 1)
        names.push_back(nameFromWide(std::wstring_view(text).substr(start, end - start)));
    return names;
}

bool CopyDataHandover::handOver(const std::vector<std::string>& names)
{
    const ULONGLONG deadline = GetTickCount64() + AnswerTimeoutMs;
    // The first player may still be on its way to its window.
    HWND window = nullptr;
    while (!(window = FindWindowW(MainWindow::ClassName, nullptr))) {
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(20);
    }
    // The user started this program: it may hand the foreground on to the window it brings back.
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    AllowSetForegroundWindow(process);

    std::vector<unsigned char> bytes = message(names, deadline);
    COPYDATASTRUCT data{};
    data.dwData = Tag;
    data.cbData = DWORD(bytes.size());
    data.lpData = bytes.data();
    const ULONGLONG now = GetTickCount64();
    DWORD_PTR answer = 0;
    return now < deadline &&
           SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                               SMTO_BLOCK | SMTO_ABORTIFHUNG, UINT(deadline + AnswerGraceMs - now),
                               &answer) != 0 &&
           answer == TRUE;
}

void CopyDataHandover::receiveAt(HWND window, DesktopFiles& files)
{
    m_files = &files;
    SetWindowSubclass(window, subclassProc, SubclassId, reinterpret_cast<DWORD_PTR>(this));
}

LRESULT CALLBACK CopyDataHandover::subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                                UINT_PTR, DWORD_PTR self)
{
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (data && data->dwData == Tag) {
            // Decided and answered here, at once. A message that came too late, or is malformed, changes
            // nothing, not even the window, and is refused.
            auto handed = names(data->lpData, data->cbData, GetTickCount64());
            DesktopFiles* files = reinterpret_cast<CopyDataHandover*>(self)->m_files;
            return handed && files && files->OpenFilesFromSecondStart(std::move(*handed)) ? TRUE : FALSE;
        }
    } else if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, subclassProc, SubclassId);
    }
    return DefSubclassProc(window, message, wParam, lParam);
}
