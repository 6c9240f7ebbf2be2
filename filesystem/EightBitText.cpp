#include "filesystem/EightBitText.h"

#include "filesystem/Gb18030.h"
#include "filesystem/Utf8.h"

namespace {

bool inRange(unsigned char byte, unsigned low, unsigned high)
{
    return byte >= low && byte <= high;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. multiByte tells whether any
// sequence was longer than one byte.
bool isUtf8(std::string_view text, bool& multiByte)
{
    multiByte = false;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned secondLow = 0x80;
        unsigned secondHigh = 0xBF;
        if (inRange(lead, 0xC2, 0xDF))
            length = 2;
        else if (inRange(lead, 0xE0, 0xEF)) {
            length = 3;
            secondLow = lead == 0xE0 ? 0xA0 : 0x80;
            secondHigh = lead == 0xED ? 0x9F : 0xBF;
        } else if (inRange(lead, 0xF0, 0xF4)) {
            length = 4;
            secondLow = lead == 0xF0 ? 0x90 : 0x80;
            secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
        } else
            return false;
        if (i + length > text.size() ||
            !inRange(static_cast<unsigned char>(text[i + 1]), secondLow, secondHigh))
            return false;
        for (size_t k = 2; k < length; ++k) {
            if (!inRange(static_cast<unsigned char>(text[i + k]), 0x80, 0xBF))
                return false;
        }
        multiByte = true;
        i += length;
    }
    return true;
}

enum class TwoByteKind { NotChinese, Chinese, CommonHanzi };

// What a two-byte GBK character is, by the regions of GBK's code chart.
TwoByteKind twoByteKind(unsigned char lead, unsigned char trail)
{
    const bool highTrail = trail >= 0xA1;
    if (highTrail && inRange(lead, 0xB0, 0xF7))
        return TwoByteKind::CommonHanzi; // GB2312's hanzi
    if (lead <= 0xA0 || (!highTrail && inRange(lead, 0xAA, 0xFE)))
        return TwoByteKind::Chinese; // GBK's further hanzi (GBK/3, GBK/4)
    // GB2312's symbols: punctuation (row 1), numbered forms (2), full-width forms (3), kana (4, 5); not
    // Greek, Cyrillic, pinyin or box drawing, nor the user-defined areas.
    if (highTrail && inRange(lead, 0xA1, 0xA5))
        return TwoByteKind::Chinese;
    return TwoByteKind::NotChinese;
}

bool readsAsGb18030Chinese(std::string_view text)
{
    bool commonHanzi = false;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead == 0x80 || lead == 0xFF || i + 1 >= text.size())
            return false;
        const auto second = static_cast<unsigned char>(text[i + 1]);
        if (inRange(second, 0x30, 0x39)) {
            // A four-byte character: valid, but no sign of Chinese text by itself.
            if (i + 3 >= text.size() || !inRange(static_cast<unsigned char>(text[i + 2]), 0x81, 0xFE) ||
                !inRange(static_cast<unsigned char>(text[i + 3]), 0x30, 0x39))
                return false;
            i += 4;
            continue;
        }
        if (second < 0x40 || second == 0x7F || second == 0xFF)
            return false;
        const TwoByteKind kind = twoByteKind(lead, second);
        if (kind == TwoByteKind::NotChinese)
            return false;
        commonHanzi = commonHanzi || kind == TwoByteKind::CommonHanzi;
        i += 2;
    }
    return commonHanzi;
}

std::string latin1ToUtf8(std::string_view text)
{
    std::string utf8;
    utf8.reserve(text.size() * 2);
    for (const char c : text)
        appendUtf8(utf8, static_cast<unsigned char>(c));
    return utf8;
}

} // namespace

EightBitEncoding eightBitEncoding(std::string_view bytes)
{
    bool multiByte = false;
    if (isUtf8(bytes, multiByte) && multiByte)
        return EightBitEncoding::Utf8;
    if (readsAsGb18030Chinese(bytes))
        return EightBitEncoding::Gb18030;
    return EightBitEncoding::Latin1;
}

std::string eightBitTextToUtf8(std::string_view bytes)
{
    switch (eightBitEncoding(bytes)) {
    case EightBitEncoding::Utf8:
        return std::string(bytes);
    case EightBitEncoding::Gb18030: {
        std::string utf8;
        if (gb18030ToUtf8(bytes, utf8))
            return utf8;
        break; // a mapping the system lacks: read as ISO-8859-1
    }
    case EightBitEncoding::Latin1:
        break;
    }
    return latin1ToUtf8(bytes);
}
