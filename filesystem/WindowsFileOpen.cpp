#include "filesystem/WindowsFileOpen.h"

#include <cwctype>
#include <string_view>

namespace {

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool startsWithNoCase(std::wstring_view text, std::wstring_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const wchar_t a = isSeparator(text[i]) ? L'\\' : wchar_t(std::towupper(text[i]));
        if (a != prefix[i])
            return false;
    }
    return true;
}

// The devices Windows finds by these names in any folder, also with an extension or trailing spaces
// ("COM1.mp3", "nul "); COM and LPT also with a superscript digit.
bool isReservedName(std::wstring_view component)
{
    std::wstring base(component.substr(0, component.find_first_of(L".:")));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    for (wchar_t& c : base)
        c = wchar_t(std::towupper(c));
    if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CONIN$" ||
        base == L"CONOUT$")
        return true;
    if (base.size() != 4 || (base.compare(0, 3, L"COM") != 0 && base.compare(0, 3, L"LPT") != 0))
        return false;
    const wchar_t digit = base[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' || digit == L'\u00b3';
}

} // namespace

bool WindowsFileOpen::isDeviceName(const std::wstring& name)
{
    // The device namespace, and the NT object namespace's roots. "\\?\" itself stays for long names of
    // drives, shares and volumes.
    if (startsWithNoCase(name, L"\\\\.\\") || startsWithNoCase(name, L"\\??\\"))
        return true;
    if (startsWithNoCase(name, L"\\\\?\\")) {
        const std::wstring_view rest = std::wstring_view(name).substr(4);
        const bool drive =
            rest.size() >= 3 && std::iswalpha(rest[0]) && rest[1] == L':' && isSeparator(rest[2]);
        if (!drive && !startsWithNoCase(rest, L"UNC\\") && !startsWithNoCase(rest, L"VOLUME{"))
            return true;
    }
    std::wstring_view component(name);
    component = component.substr(component.find_last_of(L"\\/") + 1);
    if (component.size() >= 2 && std::iswalpha(component[0]) && component[1] == L':')
        component = component.substr(2); // "C:COM1", relative to the drive's current folder
    return isReservedName(component);
}

HANDLE WindowsFileOpen::openForReading(const std::wstring& name)
{
    if (name.empty() || isDeviceName(name))
        return INVALID_HANDLE_VALUE;
    return CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
}
