#pragma once

#include <string>

// Windows only: a UTF-8 name as Windows names files (UTF-16); empty when it is no valid UTF-8 or holds a
// NUL, which would cut the name short and name some other file.
std::wstring wideName(const std::string& name);
