#pragma once

#include <string>

// Appends one code point to UTF-8 text, in as many bytes as it takes. A surrogate is spelt as the three bytes
// its code point would take: that is WTF-8 (WideName.h), and a caller that wants strict UTF-8 gives none.
void appendUtf8(std::string& text, char32_t codePoint);
