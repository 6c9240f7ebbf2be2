#pragma once

#include <string>
#include <vector>

// The player's command line: every argument after the program's own name names a file (or a folder) to
// play. Windows hands it over in UTF-16; the names come back in WTF-8 (filesystem/WideName.h), so that
// every name Windows can give names its own file.
namespace CommandLineFiles {

// This process's command line.
std::vector<std::string> names();
// The names on a command line as Windows splits it.
std::vector<std::string> names(const wchar_t* commandLine);

} // namespace CommandLineFiles
