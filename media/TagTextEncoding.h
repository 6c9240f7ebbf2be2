#pragma once

#include <string>
#include <string_view>

// UTF-16 text of a tag in UTF-8, up to its first NUL: in the byte order its byte order mark tells (the last
// of several, as some taggers write more than one), else big-endian. A surrogate without its pair, or an odd
// byte at the end, becomes U+FFFD. (A text its tag calls ISO-8859-1 is read as its bytes tell:
// filesystem/EightBitText.h.)
std::string utf16TagTextToUtf8(std::string_view bytes);
