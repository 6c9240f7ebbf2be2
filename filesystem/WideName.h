#pragma once

#include <string>
#include <string_view>

// Windows only: file names between Windows' UTF-16 and the player's 8-bit names. Windows allows any 16-bit
// units in a name, also a surrogate without its partner, which UTF-8 cannot hold (a conversion would make
// it U+FFFD and name another file, or none). Names are therefore carried in WTF-8: UTF-8 that also spells
// an unpaired surrogate as the three bytes its code point would take. Every name Windows gives comes back
// unchanged, and a valid UTF-8 name is its own WTF-8.

// The name as Windows names files; empty when it is no WTF-8 (a stray byte, an overlong form, a surrogate
// pair spelt as two halves) or holds a NUL, which would cut the name short and name some other file.
std::wstring wideName(std::string_view name);
// The 8-bit name of a name Windows gave.
std::string nameFromWide(std::wstring_view name);
