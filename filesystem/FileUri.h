#pragma once

#include <optional>
#include <string>
#include <string_view>

// The local file a file: URI names, for drops, for other programs asking the player to open a URI and for
// the entries of a playlist. The host may be left out, "localhost" or this machine's own name; the query and
// the fragment are no part of the name. The path's percent-escapes are the name's bytes, kept as they are
// (on Windows the name is then WTF-8, and "/C:/..." is the drive's C:/...).
namespace FileUri {

// Whether text starts with "file:", in any letter case.
bool isFileUri(std::string_view text);
// The name uri stands for; none when it names no local file (another scheme or host, a relative path, a
// malformed escape, or a NUL that would cut the name short).
std::optional<std::string> localPath(std::string_view uri);

} // namespace FileUri
