#include "filesystem/FileSystem.h"
#include "filesystem/WideName.h"
#include "filesystem/WindowsFileOpen.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <iterator>

namespace {

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// The root of the drive or share that holds a name from the root: "C:", or "\\server\share" (so also
// "\\?\C:"); empty for neither.
std::wstring rootOf(const std::wstring& name)
{
    if (name.size() >= 2 && name[1] == L':')
        return name.substr(0, 2);
    if (name.size() < 2 || !isSeparator(name[0]) || !isSeparator(name[1]))
        return {};
    const size_t server = name.find_first_of(L"\\/", 2);
    return server == std::wstring::npos ? name : name.substr(0, name.find_first_of(L"\\/", server + 1));
}

// The regular file's first `most` bytes; cut when it holds more.
bool readUpTo(HANDLE file, size_t most, std::string& bytes, bool& cut)
{
    if (GetFileType(file) != FILE_TYPE_DISK)
        return false;
    std::string chunk(64 * 1024, '\0');
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file, chunk.data(), DWORD(chunk.size()), &n, nullptr))
            return false;
        if (n == 0)
            return true;
        const size_t take = std::min(size_t(n), most - bytes.size());
        bytes.append(chunk, 0, take);
        if (take < n) {
            cut = true;
            return true;
        }
    }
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

std::string FileSystem::absoluteBeside(const std::string& file, const std::string& name)
{
    const std::wstring path = wideName(name);
    const std::wstring beside = wideName(file);
    if (path.empty() || beside.empty())
        return {};
    // C:\music\a.mp3 and \\server\share\a.mp3 as they are, and D:a.mp3 from that drive's current folder.
    if (isAbsolute(name) || (path.size() >= 2 && path[1] == L':'))
        return absolute(name);
    const std::wstring full = isSeparator(path[0])
                                  ? rootOf(beside) + path // \music\a.mp3: on the drive of `file`
                                  : beside.substr(0, beside.find_last_of(L"\\/") + 1) + path;
    return absolute(nameFromWide(full));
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

bool FileSystem::readStart(const std::string& path, size_t most, std::string& bytes, bool& cut)
{
    bytes.clear();
    cut = false;
    const HANDLE file = WindowsFileOpen::openForReading(wideName(path));
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool read = readUpTo(file, most, bytes, cut);
    CloseHandle(file);
    return read;
}

std::string FileSystem::hostName()
{
    wchar_t name[256] = {};
    DWORD size = DWORD(std::size(name));
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return {};
    return nameFromWide(std::wstring_view(name, size));
}
