// Slow storage for the tests and the benchmarks: preloaded into a program (LD_PRELOAD), it makes every read
// of a regular file under the folder MUQING_SLOWREAD_DIR take as long as a link of MUQING_SLOWREAD_RATE
// bytes a second (default 5,000,000) needs for it, shared by all the program's reads of such files as on
// one network link. It wraps what programs read files with: stdio's fread (whose own reads do not pass
// through the dynamic linker) and the system calls read and pread, which Wine's file access uses. A file
// named "...bad-sector-at-N..." fails its reads of the 4 KiB from byte N on (fread only).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static double g_linkFreeAt; // when the link has carried everything read so far (monotonic seconds)
static double g_rate;
static char g_dir[PATH_MAX];

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void setUp(void)
{
    const char* rate = getenv("MUQING_SLOWREAD_RATE");
    g_rate = rate ? atof(rate) : 5e6;
    if (g_rate <= 0)
        g_rate = 5e6;
}

// The slow folder as the file system names it, once it exists: a program may make it only after its first
// reads of other files. Empty while there is none.
static const char* slowDir(void)
{
    static int resolved;
    if (__atomic_load_n(&resolved, __ATOMIC_ACQUIRE))
        return g_dir;
    const char* dir = getenv("MUQING_SLOWREAD_DIR");
    char found[PATH_MAX];
    if (!dir || realpath(dir, found) == NULL)
        return "";
    pthread_mutex_lock(&g_lock);
    if (!resolved) {
        memcpy(g_dir, found, sizeof g_dir);
        __atomic_store_n(&resolved, 1, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&g_lock);
    return g_dir;
}

// What was decided for each descriptor, with the file it named then. The file is looked at again on every
// read: a descriptor may have been closed by a path this library does not see (inside the C library, a
// dup2, another thread) and its number given to another file.
#define KNOWN_DESCRIPTORS 4096
static struct Descriptor
{
    dev_t dev;
    ino_t ino;
    unsigned char known; // 0 not asked yet, 1 slow, 2 not slow
} g_descriptors[KNOWN_DESCRIPTORS];

static int isUnderDir(int fd)
{
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return 0;
    path[length] = '\0';
    const char* dir = slowDir();
    const size_t dirLength = strlen(dir);
    return strncmp(path, dir, dirLength) == 0 && path[dirLength] == '/';
}

static int isSlow(int fd)
{
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, setUp);
    struct stat info;
    if (slowDir()[0] == '\0' || fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    if (fd >= KNOWN_DESCRIPTORS)
        return isUnderDir(fd);
    pthread_mutex_lock(&g_lock);
    const struct Descriptor known = g_descriptors[fd];
    pthread_mutex_unlock(&g_lock);
    if (known.known != 0 && known.dev == info.st_dev && known.ino == info.st_ino)
        return known.known == 1;
    const int slow = isUnderDir(fd);
    pthread_mutex_lock(&g_lock);
    g_descriptors[fd] = (struct Descriptor){info.st_dev, info.st_ino, (unsigned char)(slow ? 1 : 2)};
    pthread_mutex_unlock(&g_lock);
    return slow;
}

// Holds the caller until the link has carried these bytes after everything read before them. Small reads
// (a frame header) run ahead of the link by up to a couple of milliseconds and then wait together: a sleep
// per read would cost more than the link itself.
static void carry(ssize_t bytes)
{
    if (bytes <= 0)
        return;
    pthread_mutex_lock(&g_lock);
    // The link reads ahead while the program works on what it got, for a moment (the kernel's read-ahead).
    const double start = now() - 0.01;
    if (g_linkFreeAt < start)
        g_linkFreeAt = start;
    g_linkFreeAt += (double)bytes / g_rate;
    const double until = g_linkFreeAt;
    pthread_mutex_unlock(&g_lock);
    const double wait = until - now();
    if (wait > 0.002) {
        struct timespec t = {(time_t)wait, (long)((wait - (double)(time_t)wait) * 1e9)};
        while (nanosleep(&t, &t) != 0) {
        }
    }
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

// A slow file whose name holds "bad-sector-at-N" fails with EIO every read of its 4 KiB from byte N on, as a
// disk with a bad sector does; -1 for any other file.
#define BAD_SECTOR_BYTES 4096
static long badSector(int fd)
{
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return -1;
    path[length] = '\0';
    const char* mark = strstr(path, "bad-sector-at-");
    return mark ? atol(mark + strlen("bad-sector-at-")) : -1;
}

size_t fread(void* buffer, size_t size, size_t count, FILE* stream)
{
    static __typeof__(&fread) real;
    if (!real)
        real = REAL(fread);
    const long bad = size > 0 && isSlow(fileno(stream)) ? badSector(fileno(stream)) : -1;
    if (bad >= 0) {
        const off_t at = ftello(stream);
        if (at >= bad && at < bad + BAD_SECTOR_BYTES) {
            stream->_flags |= _IO_ERR_SEEN; // what ferror() reads
            errno = EIO;
            return 0;
        }
        if (at < bad && (off_t)(size * count) > bad - at)
            count = (size_t)(bad - at) / size; // up to the bad sector; the next read fails
    }
    const size_t got = real(buffer, size, count, stream);
    if (isSlow(fileno(stream)))
        carry((ssize_t)(got * size));
    return got;
}

ssize_t read(int fd, void* buffer, size_t bytes)
{
    static __typeof__(&read) real;
    if (!real)
        real = REAL(read);
    const ssize_t got = real(fd, buffer, bytes);
    if (got > 0 && isSlow(fd))
        carry(got);
    return got;
}

ssize_t pread(int fd, void* buffer, size_t bytes, off_t offset)
{
    static __typeof__(&pread) real;
    if (!real)
        real = REAL(pread);
    const ssize_t got = real(fd, buffer, bytes, offset);
    if (got > 0 && isSlow(fd))
        carry(got);
    return got;
}

ssize_t pread64(int fd, void* buffer, size_t bytes, off64_t offset)
{
    static __typeof__(&pread64) real;
    if (!real)
        real = REAL(pread64);
    const ssize_t got = real(fd, buffer, bytes, offset);
    if (got > 0 && isSlow(fd))
        carry(got);
    return got;
}
