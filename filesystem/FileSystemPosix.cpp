/*
 * Answers the FileSystem questions with POSIX calls. Each entry point first checks the name with
 * isName, so no call ever gets an empty name or one that would be cut short at a NUL. kind and
 * readStart open with O_NONBLOCK so that neither can hang on a FIFO. readStart hands the open
 * descriptor to readUpTo, which refuses anything fstat does not call a regular file.
 */
#include "filesystem/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

namespace {

bool isName(const std::string& name)
{
    return !name.empty() && name.find('\0') == std::string::npos;
}

// The regular file's first `most` bytes; cut when it holds more.
bool readUpTo(int fd, size_t most, std::string& bytes, bool& cut)
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    bytes.reserve(std::min(most, size_t(info.st_size)));
    std::string chunk(64 * 1024, '\0');
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        // The read returns 0 at end of file, which gives success, and a negative value for a real
        // error, which gives failure.
        if (n <= 0)
            return n == 0;
        // With most 100, 90 bytes held and a 64-byte read, take is 10 and the text is cut. A file
        // of exactly `most` bytes ends on a zero-byte read instead, so cut stays false.
        const size_t take = std::min(size_t(n), most - bytes.size());
        bytes.append(chunk, 0, take);
        if (take < size_t(n)) {
            cut = true;
            return true;
        }
    }
}

} // namespace

bool FileSystem::isAbsolute(const std::string& name)
{
    return isName(name) && name.front() == '/';
}

std::string FileSystem::absolute(const std::string& name)
{
    if (!isName(name))
        return {};
    if (isAbsolute(name))
        return name;
    std::string folder(256, '\0');
    // getcwd fails with ERANGE when the buffer is too small, so the buffer doubles from 256 to 512
    // and on until the folder fits.
    while (!::getcwd(folder.data(), folder.size())) {
        if (errno != ERANGE)
            return {};
        folder.resize(folder.size() * 2);
    }
    folder.resize(folder.find('\0'));
    return folder + (folder.back() == '/' ? "" : "/") + name;
}

std::string FileSystem::absoluteBeside(const std::string& file, const std::string& name)
{
    if (!isName(name) || !isName(file))
        return {};
    if (isAbsolute(name))
        return name;
    // When file has no '/', rfind gives npos and npos + 1 wraps to 0, which leaves name alone. For
    // example, "/m/list.m3u" with "a.mp3" gives "/m/a.mp3".
    return file.substr(0, file.rfind('/') + 1) + name;
}

FileSystem::Kind FileSystem::kind(const std::string& path)
{
    struct stat info = {};
    if (!isName(path) || ::stat(path.c_str(), &info) != 0)
        return Kind::Other;
    if (S_ISDIR(info.st_mode))
        return Kind::Folder;
    if (!S_ISREG(info.st_mode))
        return Kind::Other;
    // Without blocking, in case the name was swapped for a FIFO since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Kind::Other;
    ::close(fd);
    return Kind::ReadableFile;
}

bool FileSystem::list(const std::string& folder, std::vector<std::string>& names, size_t most, bool& cut)
{
    cut = false;
    if (!isName(folder))
        return false;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return false;
    const std::string prefix = folder + (folder.back() == '/' ? "" : "/");
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // This is checked only once a further real entry turns up, so cut means at least one name
        // was left out.
        if (most == 0) {
            cut = true;
            break;
        }
        names.push_back(prefix + name);
        --most;
    }
    return true;
}

bool FileSystem::readStart(const std::string& path, size_t most, std::string& bytes, bool& cut)
{
    bytes.clear();
    cut = false;
    if (!isName(path))
        return false;
    // Without blocking, in case the name was swapped for a FIFO since it was looked at.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool read = readUpTo(fd, most, bytes, cut);
    ::close(fd);
    return read;
}

std::string FileSystem::hostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the zeroed buffer keeps a terminator even when the name is
    // truncated.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}
