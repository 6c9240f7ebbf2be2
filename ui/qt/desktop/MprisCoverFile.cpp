/*
 * Keeps one cover picture on disk at a time, in the runtime folder, for the media panel to read by
 * URL. The constructor first sweeps covers whose name carries the number of a process that no
 * longer exists. urlFor compares the tags pointer with the last one, and only when it differs does
 * it remove the old file and write a new one. The destructor removes the last file. write gives
 * each file a fresh sequence number and creates it exclusively, so an existing file or link is
 * never written through.
 */
#include "ui/qt/desktop/MprisCoverFile.h"

#include "platform/TrackTags.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The runtime folder, or empty when there is none that can be used.
QString runtimeFolder()
{
    const QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    // Only an absolute path is taken; an unset or relative value gives empty, which stops both the
    // sweep and write.
    return folder.startsWith('/') ? QFile::decodeName(folder) : QString();
}

} // namespace

MprisCoverFile::MprisCoverFile()
{
    const QString folder = runtimeFolder();
    if (folder.isEmpty())
        return;
    // Group 1 is the owner's process number, at most nine digits so it fits pid_t; a name that
    // doesn't match gets pid 0 and is kept.
    static const QRegularExpression name(
        QStringLiteral("^muqing-player-([0-9]{1,9})-cover-[0-9]+\\.(jpg|png)$"));
    const QStringList covers =
        QDir(folder).entryList({QStringLiteral("muqing-player-*-cover-*")}, QDir::Files | QDir::System);
    for (const QString& cover : covers) {
        const QRegularExpressionMatch match = name.match(cover);
        const pid_t pid = match.hasMatch() ? pid_t(match.captured(1).toLong()) : 0;
        // kill with signal 0 only probes; the file goes only on ESRCH (no such process), so EPERM
        // or this process's own number keeps it.
        if (pid > 0 && pid != pid_t(QCoreApplication::applicationPid()) && ::kill(pid, 0) != 0 &&
            errno == ESRCH)
            ::unlink(QFile::encodeName(folder + QLatin1Char('/') + cover).constData());
    }
}

MprisCoverFile::~MprisCoverFile()
{
    remove();
}

QString MprisCoverFile::urlFor(const std::shared_ptr<const TrackTags>& tags)
{
    // shared_ptr equality compares pointers, not contents: the same tags object returns the cached
    // URL, even an empty one, without touching the disk.
    if (tags == m_tags)
        return m_url;
    // The old file goes first, so tags with no picture leave no cover behind and an empty URL.
    remove();
    m_tags = tags;
    if (tags && !tags->picture.empty())
        m_url = write(*tags);
    return m_url;
}

void MprisCoverFile::remove()
{
    if (!m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
    m_path.clear();
    m_url.clear();
    m_tags.reset();
}

QString MprisCoverFile::write(const TrackTags& tags)
{
    const QString folder = runtimeFolder();
    if (folder.isEmpty())
        return {};
    // Any type other than image/png is named .jpg.
    const char* extension = tags.pictureMimeType == "image/png" ? "png" : "jpg";
    // A name of this process's own, new for every cover: a panel that caches by URL shows the new one.
    const QString path = folder + QStringLiteral("/muqing-player-%1-cover-%2.%3")
                                      .arg(QCoreApplication::applicationPid())
                                      .arg(++m_written)
                                      .arg(QLatin1String(extension));
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL refuses a file already at the path and O_NOFOLLOW a link; mode 0600 leaves it to the
    // owner alone.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    const char* data = tags.picture.data();
    size_t left = tags.picture.size();
    // write may store fewer bytes than asked; the loop resumes after them, and an error or a zero
    // return stops it with bytes left.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written <= 0)
            break;
        data += written;
        left -= size_t(written);
    }
    // A short write or failed close unlinks the partial file and returns empty, leaving m_path
    // empty so remove has nothing to unlink.
    if (::close(fd) != 0 || left > 0) {
        ::unlink(name.constData());
        return {};
    }
    m_path = path;
    // FullyEncoded percent-encodes characters such as spaces in the URL.
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}
