/*
 * Splits the process's command line as Windows does and converts each argument after the program's
 * name to UTF-8.
 */
#include "ui/win32/CommandLineFiles.h"

#include "ui/win32/Utf16.h"
#include "ui/win32/WindowsApi.h"

#include <shellapi.h>

std::vector<std::string> CommandLineFiles::names()
{
    std::vector<std::string> names;
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return names;
    // Index 0 is the program's own name, so it is skipped.
    for (int i = 1; i < count; ++i)
        names.push_back(Utf16::toUtf8(arguments[i]));
    LocalFree(arguments);
    return names;
}
