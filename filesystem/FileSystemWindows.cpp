#include "filesystem/FileSystem.h"
#include "filesystem/WideName.h"

#include <windows.h>

#include <climits>

namespace {

std::string utf8(const wchar_t* text, size_t size)
{
    if (size == 0 || size > INT_MAX)
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, int(size), nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string name(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, int(size), name.data(), length, nullptr, nullptr);
    return name;
}

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

} // namespace

std::wstring wideName(const std::string& name)
{
    if (name.empty() || name.size() > INT_MAX || name.find('\0') != std::string::npos)
        return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), int(name.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring text(size_t(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), int(name.size()), text.data(),
                            length) != length)
        return {};
    return text;
}

bool FileSystem::isAbsolute(const std::string& name)
{
    const std::wstring path = wideName(name);
    // C:\music, or \\server\share (and \\?\ names).
    return (path.size() >= 3 && path[1] == L':' && isSeparator(path[2])) ||
           (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]));
}

std::string FileSystem::absolute(const std::string& name)
{
    const std::wstring path = wideName(name);
    if (path.empty())
        return {};
    // Also a name from the root, which comes back in the form Windows shows names in (backslashes, no "..").
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
        if (length == 0)
            return {};
        if (length < full.size())
            return utf8(full.data(), length);
        full.resize(length);
    }
}

FileSystem::Kind FileSystem::kind(const std::string& path)
{
    const std::wstring name = wideName(path);
    if (name.empty())
        return Kind::Other;
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Kind::Other;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return Kind::Folder;
    const HANDLE file =
        CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Kind::Other;
    // A pipe, a console or a device (NUL, COM1) is of another type.
    const bool onDisk = GetFileType(file) == FILE_TYPE_DISK;
    CloseHandle(file);
    return onDisk ? Kind::ReadableFile : Kind::Other;
}

bool FileSystem::list(const std::string& folder, std::vector<std::string>& names, size_t most, bool& cut)
{
    cut = false;
    const std::wstring path = wideName(folder);
    if (path.empty())
        return false;
    const std::wstring prefix = isSeparator(path.back()) ? path : path + L'\\';
    WIN32_FIND_DATAW entry = {};
    const HANDLE find = FindFirstFileW((prefix + L'*').c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND; // an empty folder of a drive's root
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (most == 0) {
            cut = true;
            break;
        }
        const std::wstring full = prefix + name;
        names.push_back(utf8(full.data(), full.size()));
        --most;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return true;
}
