/*
 * Converts with the system's code page tables in two steps, bytes to UTF-16 and then UTF-16 to
 * UTF-8. Each step first asks for the length and then fills a buffer of that size. Invalid bytes
 * fail the first step, which makes gb18030ToUtf8 try the GBK page next.
 */
#include "filesystem/Gb18030.h"

#include <windows.h>

#include <climits>

namespace {

bool toUtf8(UINT codePage, std::string_view text, std::string& utf8)
{
    // A length query on zero bytes returns 0, which would read as failure.
    if (text.empty()) {
        utf8.clear();
        return true;
    }
    if (text.size() > INT_MAX / 2)
        return false;
    const int inBytes = int(text.size());
    const int wideLength =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), inBytes, nullptr, 0);
    if (wideLength <= 0)
        return false;
    std::wstring wide(size_t(wideLength), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), inBytes, wide.data(), wideLength);
    const int utf8Length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (utf8Length <= 0)
        return false;
    utf8.assign(size_t(utf8Length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), utf8Length, nullptr, nullptr);
    return true;
}

} // namespace

bool gb18030ToUtf8(std::string_view text, std::string& utf8)
{
    // GB18030's code page; where the system lacks it (Wine 8), GBK's, which holds every two-byte character.
    constexpr UINT Gb18030CodePage = 54936;
    constexpr UINT GbkCodePage = 936;
    return toUtf8(Gb18030CodePage, text, utf8) || toUtf8(GbkCodePage, text, utf8);
}
