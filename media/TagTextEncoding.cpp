/*
 * Strips every leading byte order mark, keeping the last one's order, then reads two-byte units up
 * to a zero unit, joining surrogate pairs and replacing any lone surrogate and a trailing odd byte
 * with U+FFFD.
 */
#include "media/TagTextEncoding.h"

#include "filesystem/Utf8.h"

std::string utf16TagTextToUtf8(std::string_view bytes)
{
    constexpr char32_t Replacement = 0xFFFD;
    bool bigEndian = true;
    // Each mark is removed in turn: FE FF then FF FE ends little-endian.
    for (;;) {
        if (bytes.starts_with("\xFE\xFF"))
            bigEndian = true;
        else if (bytes.starts_with("\xFF\xFE"))
            bigEndian = false;
        else
            break;
        bytes.remove_prefix(2);
    }
    const auto unitAt = [&](size_t i) -> char32_t {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? char32_t(first << 8 | second) : char32_t(second << 8 | first);
    };
    std::string utf8;
    utf8.reserve(bytes.size() * 3 / 2);
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t unit = unitAt(i);
        if (unit == 0)
            return utf8;
        // A lead surrogate is joined only when a whole second unit follows it, four bytes from i.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t trail = unitAt(i + 2);
            if (trail >= 0xDC00 && trail <= 0xDFFF) {
                // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the trail
                // unit is skipped by the extra step.
                appendUtf8(utf8, 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(utf8, unit >= 0xD800 && unit <= 0xDFFF ? Replacement : unit);
    }
    // One byte left over, with no partner, becomes U+FFFD.
    if (i < bytes.size())
        appendUtf8(utf8, Replacement);
    return utf8;
}
