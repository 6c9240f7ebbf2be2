// mapwait: starts a program and reports how long it took from exec to the mapping of its first top-level
// window. Listens on the root window for created top-level windows, watches each for MapNotify, and takes
// the first one that carries the program's _NET_WM_PID (or no pid at all). The same method for every
// program the benchmark starts.
//
//   mapwait [-t seconds] program args...
//
// Prints "<pid> <milliseconds> <cpu milliseconds>" (the time its threads had spent on the CPU when its
// window mapped) and exits 0, leaving the program running in its own session; on timeout or an early exit of the
// program prints "<pid> -1 -1" and exits 1.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <dirent.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int ignoreErrors(Display*, XErrorEvent*)
{
    return 0; // a window may be gone before we ask about it
}

long windowPid(Display* dpy, Window w, Atom pidAtom)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// Time on the CPU of all the program's threads so far, in milliseconds (the scheduler's nanosecond count,
// finer than the tick count of /proc/PID/stat).
double cpuMs(pid_t pid)
{
    char path[96];
    std::snprintf(path, sizeof path, "/proc/%d/task", int(pid));
    DIR* dir = opendir(path);
    if (!dir)
        return -1;
    double ns = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::snprintf(path, sizeof path, "/proc/%d/task/%s/schedstat", int(pid), entry->d_name);
        if (FILE* f = std::fopen(path, "r")) {
            unsigned long long onCpu = 0;
            if (std::fscanf(f, "%llu", &onCpu) == 1)
                ns += double(onCpu);
            std::fclose(f);
        }
    }
    closedir(dir);
    return ns / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    double timeoutMs = 20000;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "-t") == 0) {
        timeoutMs = std::atof(argv[2]) * 1000;
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: mapwait [-t seconds] program args...\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "mapwait: cannot open display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(dpy);
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);

    std::fflush(stdout);
    const double start = nowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(2, 1); // our standard output carries the answer alone, and closes when we exit
        execvp(argv[first], argv + first);
        _exit(127);
    }
    std::set<Window> watched;
    auto mapped = [&](Window w) {
        const long owner = windowPid(dpy, w, pidAtom);
        return owner == 0 || owner == pid;
    };
    double result = -1;
    while (result < 0) {
        while (XPending(dpy) && result < 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            const double t = nowMs();
            if (ev.type == CreateNotify && ev.xcreatewindow.parent == root &&
                !ev.xcreatewindow.override_redirect) {
                const Window w = ev.xcreatewindow.window;
                watched.insert(w);
                XSelectInput(dpy, w, StructureNotifyMask);
                XWindowAttributes attrs{};
                if (XGetWindowAttributes(dpy, w, &attrs) && attrs.map_state != IsUnmapped && mapped(w))
                    result = t - start;
            } else if (ev.type == MapNotify && ev.xmap.event == ev.xmap.window &&
                       watched.count(ev.xmap.window) && mapped(ev.xmap.window)) {
                result = t - start;
            }
        }
        if (result >= 0)
            break;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "mapwait: %s exited before mapping a window\n", argv[first]);
            std::printf("%d -1 -1\n", int(pid));
            return 1;
        }
        const double left = timeoutMs - (nowMs() - start);
        if (left <= 0) {
            std::fprintf(stderr, "mapwait: no window of %s mapped in time\n", argv[first]);
            std::printf("%d -1 -1\n", int(pid));
            return 1;
        }
        pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&pfd, 1, left < 50 ? int(left) + 1 : 50);
    }
    std::printf("%d %.1f %.0f\n", int(pid), result, cpuMs(pid));
    return 0;
}
