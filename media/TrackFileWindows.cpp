#include "media/TrackFile.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <climits>
#include <string>

namespace {

// The UTF-8 path as Windows names files; empty when it is no valid UTF-8 or holds a NUL, which would cut
// the name short and open some other file.
std::wstring widePath(const std::string& path)
{
    if (path.empty() || path.size() > INT_MAX || path.find('\0') != std::string::npos)
        return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), int(path.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(size_t(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), int(path.size()), wide.data(),
                            length) != length)
        return {};
    return wide;
}

bool isTrackFile(HANDLE handle)
{
    // A pipe, a console or a device (NUL, COM1) is of another type, and its reads may block or never end.
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return false;
    FILE_STANDARD_INFO info = {};
    return GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info) && !info.Directory &&
           info.EndOfFile.QuadPart > 0;
}

} // namespace

std::FILE* TrackFile::open(const std::string& path)
{
    const std::wstring wide = widePath(path);
    if (wide.empty())
        return nullptr;
    // Shared for writing and deleting as well: the user may still rename, delete or replace a file while
    // it plays, as with any other program that only reads it.
    HANDLE handle =
        CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    if (!isTrackFile(handle)) {
        CloseHandle(handle);
        return nullptr;
    }
    // From here on the descriptor owns the handle, and then the stream owns the descriptor.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "rb");
    if (!file)
        _close(fd);
    return file;
}

int64_t TrackFile::seek(std::FILE* file, int64_t offset, int whence)
{
    if (_fseeki64(file, offset, whence) != 0)
        return -1;
    return _ftelli64(file);
}
