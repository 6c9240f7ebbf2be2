// Slow storage for the tests and the benchmarks: preloaded into a program (LD_PRELOAD), it makes every read
// of a regular file under the folder MUQING_SLOWREAD_DIR take as long as a link of MUQING_SLOWREAD_RATE
// bytes a second (default 5,000,000) needs for it, shared by all the program's reads of such files as on
// one network link. It wraps what programs read files with: stdio's fread (whose own reads do not pass
// through the dynamic linker) and the system calls read and pread, which Wine's file access uses. A file
// named "...bad-sector-at-N..." fails its reads of the 4 KiB from byte N on (fread only).
//
// MUQING_SLOWREAD_LOOKUP_MS makes every look-up of a name at or under that folder (open, stat, opendir)
// first wait that many milliseconds, as on a share whose every question is a round trip; -1 makes it wait
// for good, as on a hung mount.
//
// MUQING_SLOWREAD_ANSWERS names a file to which it appends one line for each time the program's main
// thread (a GUI's window thread) stayed away from its event loop (poll) for more than 10 ms:
//   away <from> <to> <ms> <ms not counting the time it waited for a CPU>
// from and to in seconds of CLOCK_MONOTONIC, which other processes read too. The last figure is what the
// program itself spent (working, or blocked in a call); the time the thread was ready but another took the
// CPU is the machine's load, not the program's.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// --- look-ups ----------------------------------------------------------------------------------------------

static int isUnderPath(const char* path)
{
    if (!path)
        return 0;
    const char* given = getenv("MUQING_SLOWREAD_DIR");
    const char* dirs[2] = {given ? given : "", slowDir()};
    for (int i = 0; i < 2; ++i) {
        const size_t length = strlen(dirs[i]);
        if (length > 0 && strncmp(path, dirs[i], length) == 0 &&
            (path[length] == '/' || path[length] == '\0'))
            return 1;
    }
    return 0;
}

static void lookUp(const char* path)
{
    const char* setting = getenv("MUQING_SLOWREAD_LOOKUP_MS");
    if (!setting || !isUnderPath(path))
        return;
    const long ms = atol(setting);
    if (ms < 0) {
        for (;;)
            pause();
    }
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

int open(const char* path, int flags, ...)
{
    static __typeof__(&open) real;
    if (!real)
        real = REAL(open);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    lookUp(path);
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    static __typeof__(&open64) real;
    if (!real)
        real = REAL(open64);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    lookUp(path);
    return real(path, flags, mode);
}

int stat(const char* path, struct stat* info)
{
    static __typeof__(&stat) real;
    if (!real)
        real = REAL(stat);
    lookUp(path);
    return real(path, info);
}

int stat64(const char* path, struct stat64* info)
{
    static __typeof__(&stat64) real;
    if (!real)
        real = REAL(stat64);
    lookUp(path);
    return real(path, info);
}

DIR* opendir(const char* path)
{
    static __typeof__(&opendir) real;
    if (!real)
        real = REAL(opendir);
    lookUp(path);
    return real(path);
}

// --- the main thread's answers
// ------------------------------------------------------------------------------

static __thread double t_leftLoopAt;   // when the main thread came back from poll, 0 before the first
static __thread double t_leftLoopWait; // its run-queue wait then (seconds)

static int isMainThread(void)
{
    return (pid_t)syscall(SYS_gettid) == getpid();
}

// The seconds the calling thread has waited for a CPU so far (the second figure of its schedstat).
static double runQueueWait(void)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%ld/schedstat", (long)syscall(SYS_gettid));
    static __typeof__(&open) realOpen;
    static __typeof__(&read) realRead;
    if (!realOpen)
        realOpen = REAL(open);
    if (!realRead)
        realRead = REAL(read);
    const int fd = realOpen(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128] = {0};
    const ssize_t got = realRead(fd, text, sizeof text - 1);
    close(fd);
    unsigned long long running = 0, waiting = 0;
    if (got <= 0 || sscanf(text, "%llu %llu", &running, &waiting) != 2)
        return 0;
    return (double)waiting / 1e9;
}

static void enterLoop(void)
{
    const char* file = getenv("MUQING_SLOWREAD_ANSWERS");
    if (!file || t_leftLoopAt == 0 || !isMainThread())
        return;
    const double at = now();
    const double away = at - t_leftLoopAt;
    if (away <= 0.01)
        return;
    const double ownAway = away - (runQueueWait() - t_leftLoopWait);
    char line[160];
    const int length = snprintf(line, sizeof line, "away %.6f %.6f %.3f %.3f\n", t_leftLoopAt, at,
                                away * 1000, ownAway * 1000);
    static __typeof__(&open) realOpen;
    if (!realOpen)
        realOpen = REAL(open);
    const int fd = realOpen(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, line, (size_t)length) < 0) {
        }
        close(fd);
    }
}

static void leaveLoop(void)
{
    if (!getenv("MUQING_SLOWREAD_ANSWERS") || !isMainThread())
        return;
    t_leftLoopAt = now();
    t_leftLoopWait = runQueueWait();
}

int poll(struct pollfd* fds, nfds_t count, int timeout)
{
    static __typeof__(&poll) real;
    if (!real)
        real = REAL(poll);
    enterLoop();
    const int result = real(fds, count, timeout);
    leaveLoop();
    return result;
}

int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask)
{
    static __typeof__(&ppoll) real;
    if (!real)
        real = REAL(ppoll);
    enterLoop();
    const int result = real(fds, count, timeout, mask);
    leaveLoop();
    return result;
}
