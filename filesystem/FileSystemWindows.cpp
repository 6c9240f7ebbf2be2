#include "filesystem/FileSystem.h"
#include "filesystem/WideName.h"
#include "filesystem/WindowsFileOpen.h"

#include <windows.h>

#include <climits>

namespace {

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

} // namespace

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
            return nameFromWide(std::wstring_view(full.data(), length));
        full.resize(length);
    }
}

FileSystem::Kind FileSystem::kind(const std::string& path)
{
    const std::wstring name = wideName(path);
    if (name.empty() || WindowsFileOpen::isDeviceName(name))
        return Kind::Other;
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Kind::Other;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return Kind::Folder;
    const HANDLE file = WindowsFileOpen::openForReading(name);
    if (file == INVALID_HANDLE_VALUE)
        return Kind::Other;
    // A pipe or a device by another name is of another type.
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
        names.push_back(nameFromWide(prefix + name));
        --most;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return true;
}
