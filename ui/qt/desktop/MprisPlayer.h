#pragma once

#include "ui/qt/desktop/MprisCoverFile.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QVariantMap>

class PlayerApp;

// MPRIS's Player interface on the session bus: the desktop's media panel and media keys run the
// transport's commands through it and read the playback state. Every argument comes from another
// program and is checked before it reaches a command.
class MprisPlayer : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    static constexpr const char* ObjectPath = "/org/mpris/MediaPlayer2";

    MprisPlayer(QObject* service, PlayerApp& app);

    QString playbackStatus() const;
    double rate() const { return 1.0; }
    // The player's own volume in the desktop's mixer; set from another program, held within 0 to 1.
    double volume() const;
    void setVolume(double volume);
    QVariantMap metadata() const;
    // Microseconds into the loaded track, where the listener is.
    qlonglong position() const;
    bool canGoNext() const;
    bool canGoPrevious() const { return canGoNext(); }
    bool canPlay() const;
    bool canPause() const;
    bool canSeek() const;
    bool canControl() const { return true; }

    // Tells the bus which of the properties above changed since it was last told.
    void announceChanges();

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong offsetUs);
    void SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs);
    // Appends the file and plays it, as a file opened from the desktop.
    void OpenUri(const QString& uri);

signals:
    void Seeked(qlonglong positionUs);

private:
    QVariantMap changingProperties() const;
    QDBusObjectPath trackId() const;
    void seekTo(qlonglong positionUs);

    PlayerApp& m_app;
    QVariantMap m_announced;
    // Written when the metadata is first asked for after the loaded track's tags change.
    mutable MprisCoverFile m_cover;
};
