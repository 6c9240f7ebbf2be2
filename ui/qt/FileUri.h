#pragma once

#include <QByteArray>

#include <optional>
#include <string>

// The local file a file: URI names, for drops and for other programs asking the player to open a URI. The
// host may be left out, "localhost" or this machine's own name; the query and the fragment are no part of the
// name. The path's percent-escapes are the name's bytes, kept as they are whatever the locale (a detour
// through QString would change bytes that are no UTF-8).
namespace FileUri {

// The name uri stands for; none when it names no local file (another scheme or host, a relative path, a
// malformed escape, or a NUL that would cut the name short).
std::optional<std::string> localPath(const QByteArray& uri);

} // namespace FileUri
