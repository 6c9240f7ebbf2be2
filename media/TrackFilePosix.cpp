#include "media/TrackFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::FILE* TrackFile::open(const std::string& path)
{
    // Opened without blocking and looked at through the descriptor, so that nothing can swap the file in
    // between: a FIFO would block its reader. A file of size 0 has nothing to play; among them are /proc
    // files such as /proc/kmsg whose reads block.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file)
        ::close(fd);
    return file;
}

int64_t TrackFile::seek(std::FILE* file, int64_t offset, int whence)
{
    if (::fseeko(file, off_t(offset), whence) != 0)
        return -1;
    return ::ftello(file);
}
