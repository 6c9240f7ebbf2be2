#pragma once

#include <string>
#include <string_view>

// The core's UTF-8 texts and Windows' UTF-16, converted at the shell's edge. Invalid sequences become
// U+FFFD instead of cutting the text short.
namespace Utf16 {
std::wstring fromUtf8(std::string_view text);
std::string toUtf8(std::wstring_view text);
} // namespace Utf16
