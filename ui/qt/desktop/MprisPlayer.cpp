/*
 * Exposes the player's transport on the MPRIS Player interface. Its property getters read the
 * transport through PlayerApp on each call, and its slots pass commands to runMediaCommand or to
 * the transport. announceChanges compares a fresh snapshot of the changing properties with
 * m_announced, which the constructor takes first. It then sends PropertiesChanged with only the
 * values that differ. Seeks go through seekTo, which emits Seeked. Reading metadata asks m_cover
 * for the cover URL, so it may write or remove a file.
 */
#include "ui/qt/desktop/MprisPlayer.h"

#include "app/PlayerApp.h"
#include "platform/ListBox.h"
#include "platform/PlayerWindow.h"
#include "platform/TrackTags.h"
#include "filesystem/FileUri.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QUrl>

#include <algorithm>

namespace {

// MPRIS times are in microseconds; the transport gives the length in whole seconds and the
// position in milliseconds.
constexpr qlonglong UsPerSecond = 1'000'000;
const QString Interface = QStringLiteral("org.mpris.MediaPlayer2.Player");

QString fromUtf8(const std::string& text)
{
    // The size is passed explicitly, so the whole std::string is converted, embedded zero bytes
    // included.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The tags' fields that hold something, in the forms MPRIS gives them.
void insertTags(const TrackTags& tags, QVariantMap& data)
{
    // Each helper skips an empty string or a number not above zero, so a tag that isn't set is
    // absent from the map.
    const auto text = [&data](const char* key, const std::string& value) {
        if (!value.empty())
            data.insert(QLatin1String(key), fromUtf8(value));
    };
    // Artist, album artist and genre are string lists in MPRIS; the single tag value becomes a
    // one-element list.
    const auto list = [&data](const char* key, const std::string& value) {
        if (!value.empty())
            data.insert(QLatin1String(key), QStringList{fromUtf8(value)});
    };
    const auto number = [&data](const char* key, int value) {
        if (value > 0)
            data.insert(QLatin1String(key), value);
    };
    // A tag title, when set, overwrites the file name that metadata inserted just before.
    text("xesam:title", tags.title);
    list("xesam:artist", tags.artist);
    text("xesam:album", tags.album);
    list("xesam:albumArtist", tags.albumArtist);
    list("xesam:genre", tags.genre);
    text("xesam:contentCreated", tags.date);
    number("xesam:trackNumber", tags.trackNumber);
    number("xesam:discNumber", tags.discNumber);
}

} // namespace

MprisPlayer::MprisPlayer(QObject* service, PlayerApp& app) : QDBusAbstractAdaptor(service), m_app(app)
{
    // The starting snapshot; it already calls metadata, and so m_cover, for the loaded track.
    m_announced = changingProperties();
}

QString MprisPlayer::playbackStatus() const
{
    switch (m_app.transport().status()) {
    case Transport::Status::Playing:
        return QStringLiteral("Playing");
    case Transport::Status::Paused:
        return QStringLiteral("Paused");
    case Transport::Status::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

QDBusObjectPath MprisPlayer::trackId() const
{
    // Number 0 means nothing is loaded and gives the NoTrack path; track 7 gives
    // /io/github/muqing_player/track/7.
    const int64_t number = m_app.transport().loadedTrack().number;
    if (number == 0)
        return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    return QDBusObjectPath(QStringLiteral("/io/github/muqing_player/track/%1").arg(number));
}

QVariantMap MprisPlayer::metadata() const
{
    const Transport::LoadedTrack& track = m_app.transport().loadedTrack();
    QVariantMap data{{QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId())}};
    // With nothing loaded, the map holds only mpris:trackid.
    if (track.number == 0)
        return data;
    // The file's name stands for the title that the tags do not give.
    data.insert(QStringLiteral("xesam:title"), fromUtf8(track.name));
    if (track.tags)
        insertTags(*track.tags, data);
    // Called with null tags too, which removes the previous cover file and gives empty.
    const QString artUrl = m_cover.urlFor(track.tags);
    if (!artUrl.isEmpty())
        data.insert(QStringLiteral("mpris:artUrl"), artUrl);
    // The path's bytes as they are, percent-encoded: a name that is not UTF-8 still names its file.
    const QByteArray path(track.path.data(), qsizetype(track.path.size()));
    // '/' is kept; every other byte that isn't unreserved becomes %XX, so the result is ASCII and
    // fromLatin1 loses nothing.
    data.insert(QStringLiteral("xesam:url"), QString::fromLatin1("file://" + path.toPercentEncoding("/")));
    // A length of 215 s is sent as 215000000 µs.
    data.insert(QStringLiteral("mpris:length"), qlonglong(m_app.transport().lengthSeconds()) * UsPerSecond);
    return data;
}

qlonglong MprisPlayer::position() const
{
    // Milliseconds to microseconds: 1500 ms gives 1500000.
    return qlonglong(m_app.transport().positionMs()) * 1000;
}

bool MprisPlayer::canGoNext() const
{
    return m_app.transport().hasItems();
}

bool MprisPlayer::canPlay() const
{
    // Play is allowed while already playing, and otherwise only when the transport has items.
    return m_app.transport().status() == Transport::Status::Playing || canGoNext();
}

bool MprisPlayer::canPause() const
{
    return m_app.transport().status() == Transport::Status::Playing;
}

bool MprisPlayer::canSeek() const
{
    return m_app.transport().status() == Transport::Status::Playing;
}

QVariantMap MprisPlayer::changingProperties() const
{
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("CanGoNext"), canGoNext()},
        {QStringLiteral("CanGoPrevious"), canGoPrevious()},
        {QStringLiteral("CanPlay"), canPlay()},
        {QStringLiteral("CanPause"), canPause()},
        {QStringLiteral("CanSeek"), canSeek()},
        {QStringLiteral("Volume"), volume()},
    };
}

void MprisPlayer::announceChanges()
{
    const QVariantMap now = changingProperties();
    QVariantMap changed;
    // Values are compared as QVariants; Metadata is one map, so a change in any field resends the
    // whole map.
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (m_announced.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    // Stored even when nothing changed.
    m_announced = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(ObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // PropertiesChanged arguments: the interface name, the changed values, and an empty list of
    // invalidated names.
    signal << Interface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

double MprisPlayer::volume() const
{
    return m_app.transport().volume();
}

void MprisPlayer::setVolume(double volume)
{
    // announceChanges reports the volume the transport now holds, which is read back rather than
    // taken from the argument.
    m_app.transport().SetVolume(volume);
    announceChanges();
}

void MprisPlayer::Next()
{
    // These slots only run the command; the resulting state reaches the bus through
    // PlayerApp::changed, which MprisService connects to announceChanges.
    m_app.runMediaCommand(PlayerApp::MediaCommand::Next);
}

void MprisPlayer::Previous()
{
    m_app.runMediaCommand(PlayerApp::MediaCommand::Previous);
}

void MprisPlayer::Pause()
{
    m_app.runMediaCommand(PlayerApp::MediaCommand::Pause);
}

void MprisPlayer::PlayPause()
{
    m_app.runMediaCommand(PlayerApp::MediaCommand::PlayPause);
}

void MprisPlayer::Stop()
{
    m_app.runMediaCommand(PlayerApp::MediaCommand::Stop);
}

void MprisPlayer::Play()
{
    m_app.runMediaCommand(PlayerApp::MediaCommand::Play);
}

void MprisPlayer::Seek(qlonglong offsetUs)
{
    // Held to a few centuries either way first, so that no offset overflows the sum.
    constexpr qlonglong Limit = qlonglong(1) << 53;
    // Example: at 10 s, an offset of 5000000 µs seeks to 15000000 µs, which is second 15.
    seekTo(position() + std::clamp(offsetUs, -Limit, Limit));
}

void MprisPlayer::SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs)
{
    // Meant for another track, or outside this one: ignored, as the interface asks.
    if (trackId != this->trackId() || positionUs < 0 ||
        positionUs > qlonglong(m_app.transport().lengthSeconds()) * UsPerSecond)
        return;
    // Both bounds are inclusive, so exactly the track's length is accepted.
    seekTo(positionUs);
}

void MprisPlayer::seekTo(qlonglong positionUs)
{
    // Only while playing; a paused or stopped player ignores the seek and emits no Seeked.
    if (!canSeek())
        return;
    // Integer division drops the fraction: 12999999 µs seeks to second 12.
    m_app.transport().SeekToSecond(positionUs / UsPerSecond);
    // Seeked carries the position read back after the seek, not the one asked for.
    emit Seeked(position());
    announceChanges();
}

void MprisPlayer::OpenUri(const QString& uri)
{
    // Only a local file's URI, its path taken byte for byte as the file system names it.
    const std::optional<std::string> path = FileUri::localPath(uri.toStdString());
    if (!path)
        return;
    // Anything other than a local file URI is dropped without reply; toStdString gives the URI as
    // UTF-8 before it is parsed.
    m_app.desktopFiles().OpenFiles({*path});
}
