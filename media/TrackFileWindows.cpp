#include "media/TrackFile.h"

#include "filesystem/WideName.h"
#include "filesystem/WindowsFileOpen.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <climits>
#include <string>

namespace {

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
    const std::wstring wide = wideName(path);
    if (wide.empty())
        return nullptr;
    // Shared for writing and deleting as well: the user may still rename, delete or replace a file while
    // it plays, as with any other program that only reads it.
    HANDLE handle = WindowsFileOpen::openForReading(wide);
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
