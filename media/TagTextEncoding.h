#pragma once

#include <string>
#include <string_view>

// The encoding of a tag's text whose tag says ISO-8859-1 (every ID3v1 field, and ID3v2 frames so marked),
// told from its bytes alone: taggers write UTF-8 there, and Chinese ones GBK/GB18030, which a reader that
// believes the tag shows as "ÄãºÃ".
enum class TagTextEncoding { Utf8, Gb18030, Latin1 };

// Valid UTF-8 with at least one multi-byte sequence is UTF-8; else valid GB18030 that reads as Chinese
// text is GB18030; else ISO-8859-1, as the tag says. GB18030 reads as Chinese when every two-byte
// character is a Chinese character, Chinese punctuation, a full-width form or kana, and at least one is a
// character of GB2312's common set (both bytes 0xA1 or above): an accented Latin-1 letter before a plain one
// ("Se\xF1or") makes a rare character of GBK's extensions at best, so Latin-1 names stay Latin-1.
TagTextEncoding tagTextEncoding(std::string_view bytes);

// The text in UTF-8, read in the encoding tagTextEncoding() tells.
std::string tagTextToUtf8(std::string_view bytes);

// UTF-16 text of a tag in UTF-8, up to its first NUL: in the byte order its byte order mark tells (the last
// of several, as some taggers write more than one), else big-endian. A surrogate without its pair, or an odd
// byte at the end, becomes U+FFFD.
std::string utf16TagTextToUtf8(std::string_view bytes);
