/*
 * Converts in two passes: the first call, with no buffer, returns the length, and the second
 * writes into a string of exactly that length.
 */
#include "ui/win32/Utf16.h"

#include "ui/win32/WindowsApi.h"

#include <climits>

namespace Utf16 {

std::wstring fromUtf8(std::string_view text)
{
    // Empty input, input longer than the API's int count, or a failed length query each give an
    // empty string.
    if (text.empty() || text.size() > INT_MAX)
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring result(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length);
    return result;
}

std::string toUtf8(std::wstring_view text)
{
    if (text.empty() || text.size() > INT_MAX)
        return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string result(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length, nullptr, nullptr);
    return result;
}

} // namespace Utf16
