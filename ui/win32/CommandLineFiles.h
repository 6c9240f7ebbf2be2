#pragma once

#include <string>
#include <vector>

// The player's command line: every argument after the program's own name names a file (or a folder) to
// play. Windows hands it over in UTF-16; the names come back in UTF-8, the core's texts.
namespace CommandLineFiles {

std::vector<std::string> names();

} // namespace CommandLineFiles
