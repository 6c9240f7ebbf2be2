/*
 * Turns a file: URI into a local name. It checks the scheme in any letter case, cuts off the query
 * and fragment, and accepts an empty, localhost or this machine's host. It then decodes
 * percent-escapes byte by byte into the name. A failing step returns nullopt, never a partial
 * name.
 */
#include "filesystem/FileUri.h"

#include "filesystem/FileSystem.h"

namespace {

char lower(char c)
{
    // ASCII letters only, so no byte of a UTF-8 name is ever changed or taken for a letter.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool isLocalHost(std::string_view host)
{
    if (host.empty() || equalsIgnoringCase(host, "localhost"))
        return true;
    const std::string machine = FileSystem::hostName();
    return !machine.empty() && equalsIgnoringCase(host, machine);
}

} // namespace

bool FileUri::isFileUri(std::string_view text)
{
    return text.size() >= 5 && equalsIgnoringCase(text.substr(0, 5), "file:");
}

std::optional<std::string> FileUri::localPath(std::string_view uri)
{
    if (!isFileUri(uri))
        return std::nullopt;
    std::string_view rest = uri.substr(5);
    // The query and the fragment end the path: a '?' or '#' of the name itself is escaped.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        const size_t pathStart = rest.find('/', 2);
        if (pathStart == std::string_view::npos || !isLocalHost(rest.substr(2, pathStart - 2)))
            return std::nullopt;
        rest = rest.substr(pathStart);
    }
    // A form such as "file:a.mp3" has no path from the root and names nothing.
    if (!rest.starts_with('/'))
        return std::nullopt;
    std::string path;
    path.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Both digits must be present and hex, so "%4" at the end or "%G1" fails; "%41" gives 4 *
        // 16 + 1 = 65.
        const int high = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(rest[i + 2]) : -1;
        if (low < 0)
            return std::nullopt;
        path += char(high * 16 + low);
        i += 2;
    }
    // An escaped %00 would end the name early for the calls that take it.
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
#ifdef _WIN32
    // file:///C:/music/a.mp3 names C:/music/a.mp3.
    if (path.size() >= 3 && path[2] == ':' &&
        ((path[1] >= 'A' && path[1] <= 'Z') || (path[1] >= 'a' && path[1] <= 'z')))
        path.erase(0, 1);
#endif
    return path;
}
