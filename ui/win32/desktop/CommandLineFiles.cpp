/*
 * Splits a command line with CommandLineToArgvW and turns each argument after the program's name
 * into a WTF-8 name with nameFromWide. The overload without an argument uses this process's line.
 */
#include "ui/win32/desktop/CommandLineFiles.h"

#include "filesystem/WideName.h"
#include "ui/win32/WindowsApi.h"

#include <shellapi.h>

std::vector<std::string> CommandLineFiles::names()
{
    return names(GetCommandLineW());
}

std::vector<std::string> CommandLineFiles::names(const wchar_t* commandLine)
{
    std::vector<std::string> names;
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(commandLine, &count);
    // A line that cannot be split gives an empty list.
    if (!arguments)
        return names;
    for (int i = 1; i < count; ++i)
        names.push_back(nameFromWide(arguments[i]));
    LocalFree(arguments);
    return names;
}
