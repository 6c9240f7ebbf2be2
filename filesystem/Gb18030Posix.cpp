/*
 * Converts GB18030 to UTF-8 in one iconv pass into a buffer sized up front, then a flushing call;
 * on any failure utf8 is left as it was.
 */
#include "filesystem/Gb18030.h"

#include <iconv.h>

bool gb18030ToUtf8(std::string_view text, std::string& utf8)
{
    const iconv_t converter = iconv_open("UTF-8", "GB18030");
    if (converter == iconv_t(-1))
        return false;
    // A GB18030 character of 2 or 4 bytes is at most 4 bytes of UTF-8.
    std::string out(text.size() * 2 + 4, '\0');
    // iconv takes a non-const input pointer, so the text is copied.
    std::string in(text);
    char* inPointer = in.data();
    size_t inLeft = in.size();
    char* outPointer = out.data();
    size_t outLeft = out.size();
    const bool converted = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) != size_t(-1) &&
                           iconv(converter, nullptr, nullptr, &outPointer, &outLeft) != size_t(-1);
    iconv_close(converter);
    if (!converted)
        return false;
    // Drops the unused tail that outLeft counts.
    out.resize(out.size() - outLeft);
    utf8 = std::move(out);
    return true;
}
