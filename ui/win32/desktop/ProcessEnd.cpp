#include "ui/win32/desktop/ProcessEnd.h"

#include "ui/win32/WindowsApi.h"

#include <cstring>

void ProcessEnd::now(bool soundDeviceStuck)
{
#if defined(__x86_64__)
    // Wine ends a process by taking each of its threads down inside the thread, and the thread of its
    // PulseAudio driver that waits for a frozen sound server crashes there (Wine 8: signal 11 in about
    // half of the exits). There the process ends as Linux ends one, every thread at once; Wine's server
    // sees it gone. Windows itself never comes here: its TerminateProcess ends a stuck thread in the kernel.
    if (soundDeviceStuck && underWineOnLinux())
        asm volatile("syscall" : : "a"(231 /* exit_group */), "D"(0) : "rcx", "r11", "memory");
#else
    (void)soundDeviceStuck;
#endif
    TerminateProcess(GetCurrentProcess(), 0);
    for (;;)
        Sleep(INFINITE);
}

bool ProcessEnd::underWineOnLinux()
{
    using HostVersion = void(CDECL*)(const char** sysname, const char** release);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto hostVersion =
        ntdll ? reinterpret_cast<HostVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_host_version")))
              : nullptr;
    if (!hostVersion)
        return false;
    const char* sysname = nullptr;
    const char* release = nullptr;
    hostVersion(&sysname, &release);
    return sysname && std::strcmp(sysname, "Linux") == 0;
}
