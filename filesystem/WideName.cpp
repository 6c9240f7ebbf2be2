/*
 * Converts between WTF-8 and UTF-16 by hand so that unpaired surrogates survive the round trip.
 * wideName checks each sequence and returns an empty name at the first error. nameFromWide joins
 * only true pairs and leaves the rest to appendUtf8.
 */
#include "filesystem/WideName.h"

#include "filesystem/Utf8.h"

namespace {

bool isLeadSurrogate(char32_t c)
{
    return c >= 0xd800 && c <= 0xdbff;
}

bool isTrailSurrogate(char32_t c)
{
    return c >= 0xdc00 && c <= 0xdfff;
}

} // namespace

std::wstring wideName(std::string_view name)
{
    std::wstring wide;
    wide.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const unsigned char lead = name[i];
        // 0xc0 and 0xc1 could only start overlong two-byte forms, and 0xf5 and up would pass
        // U+10FFFF, so they get length 0.
        const size_t length = lead < 0x80                   ? 1
                              : lead >= 0xc2 && lead < 0xe0 ? 2
                              : (lead & 0xf0) == 0xe0       ? 3
                              : lead >= 0xf0 && lead < 0xf5 ? 4
                                                            : 0;
        if (length == 0 || i + length > name.size() || lead == 0)
            return {};
        // The lead keeps only its payload bits: for three bytes, 0x7f >> 3 = 0x0f.
        char32_t c = length == 1 ? lead : lead & (0x7f >> length);
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = name[i + k];
            if ((next & 0xc0) != 0x80)
                return {};
            c = (c << 6) | (next & 0x3f);
        }
        if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10ffff)))
            return {};
        // A pair of surrogates is one character, spelt in four bytes: as two halves it would be a second
        // spelling of the same name.
        if (isTrailSurrogate(c) && !wide.empty() && isLeadSurrogate(wide.back()))
            return {};
        if (c >= 0x10000) {
            // U+1F600: 0xF600 >> 10 = 0x3D gives 0xD83D, and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
            wide += wchar_t(0xd800 + ((c - 0x10000) >> 10));
            wide += wchar_t(0xdc00 + ((c - 0x10000) & 0x3ff));
        } else {
            wide += wchar_t(c);
        }
        i += length;
    }
    return wide;
}

std::string nameFromWide(std::wstring_view name)
{
    std::string text;
    text.reserve(name.size() * 3);
    for (size_t i = 0; i < name.size(); ++i) {
        // Read as a 16-bit unit, 0 to 0xFFFF.
        char32_t c = static_cast<char16_t>(name[i]);
        if (isLeadSurrogate(c) && i + 1 < name.size() &&
            isTrailSurrogate(static_cast<char16_t>(name[i + 1]))) {
            c = 0x10000 + ((c - 0xd800) << 10) + (static_cast<char16_t>(name[i + 1]) - 0xdc00);
            ++i;
        }
        // An unpaired surrogate goes out as its three bytes.
        appendUtf8(text, c);
    }
    return text;
}
