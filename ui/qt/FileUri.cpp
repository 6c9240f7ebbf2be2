/*
 * Turns a file: URI into a local path's bytes: it checks the scheme, cuts off query and fragment,
 * accepts only an empty, "localhost" or own host, checks every escape, then percent-decodes.
 */
#include "ui/qt/FileUri.h"

#include <QString>
#include <QSysInfo>

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isLocalHost(const QByteArray& host)
{
    if (host.isEmpty() || host.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray machine = QSysInfo::machineHostName().toUtf8();
    return !machine.isEmpty() && host.compare(machine, Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<std::string> FileUri::localPath(const QByteArray& uri)
{
    if (uri.size() < 5 || qstrnicmp(uri.constData(), "file:", 5) != 0)
        return std::nullopt;
    QByteArray rest = uri.mid(5);
    // The query and the fragment end the path: a '?' or '#' of the name itself is escaped.
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i] == '?' || rest[i] == '#') {
            rest.truncate(i);
            break;
        }
    }
    if (rest.startsWith("//")) {
        const qsizetype pathStart = rest.indexOf('/', 2);
        if (pathStart < 0 || !isLocalHost(rest.mid(2, pathStart - 2)))
            return std::nullopt;
        rest = rest.mid(pathStart);
    }
    if (!rest.startsWith('/'))
        return std::nullopt;
    // Each '%' needs two hex digits after it: a trailing "%4" or a "%zz" rejects the whole URI
    // instead of decoding it loosely.
    for (qsizetype i = rest.indexOf('%'); i >= 0; i = rest.indexOf('%', i + 1)) {
        if (i + 2 >= rest.size() || !isHexDigit(rest[i + 1]) || !isHexDigit(rest[i + 2]))
            return std::nullopt;
    }
    const QByteArray path = QByteArray::fromPercentEncoding(rest);
    // A decoded "%00" would end the name early wherever it is passed as a C string, so such a URI
    // names no file.
    if (path.contains('\0'))
        return std::nullopt;
    return path.toStdString();
}
