#pragma once

#include <string>
#include <string_view>

// GB18030 (and so GBK and GB2312) text in UTF-8, through the system's own mapping: glibc's iconv on Linux,
// code page 54936 on Windows. False when the text is no valid GB18030 or the system cannot convert it.
bool gb18030ToUtf8(std::string_view text, std::string& utf8);
