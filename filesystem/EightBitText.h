#pragma once

#include <string>
#include <string_view>

// Text of 8-bit characters whose encoding nothing states, told from its bytes alone: a tag's text that its
// tag calls ISO-8859-1 (every ID3v1 field, and ID3v2 frames so marked), a .m3u playlist. Writers put UTF-8
// there, and Chinese ones GBK/GB18030 (the code page of a Chinese Windows), which a reader that believes
// ISO-8859-1 shows as "ÄãºÃ".
enum class EightBitEncoding { Utf8, Gb18030, Latin1 };

// Valid UTF-8 with at least one multi-byte sequence is UTF-8; else valid GB18030 that reads as Chinese
// text is GB18030; else ISO-8859-1. GB18030 reads as Chinese when every two-byte character is a Chinese
// character, Chinese punctuation, a full-width form or kana, and at least one is a character of GB2312's
// common set (both bytes 0xA1 or above): an accented Latin-1 letter before a plain one ("Se\xF1or") makes a
// rare character of GBK's extensions at best, so Latin-1 names stay Latin-1.
EightBitEncoding eightBitEncoding(std::string_view bytes);

// The text in UTF-8, read in the encoding eightBitEncoding() tells (ISO-8859-1 where the system lacks the
// GB18030 mapping).
std::string eightBitTextToUtf8(std::string_view bytes);
