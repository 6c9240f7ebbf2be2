#include "ui/qt/desktop/MprisRoot.h"

#include "app/PlayerApp.h"
#include "platform/TrayIcon.h"

#include <QTimer>

MprisRoot::MprisRoot(QObject* service, PlayerApp& app) : QDBusAbstractAdaptor(service), m_app(app)
{
}

QString MprisRoot::identity() const
{
    return QStringLiteral("木青播放器");
}

QString MprisRoot::desktopEntry() const
{
    return QStringLiteral("muqing-player");
}

QStringList MprisRoot::supportedUriSchemes() const
{
    return {QStringLiteral("file")};
}

QStringList MprisRoot::supportedMimeTypes() const
{
    // OpenUri also takes a playlist's URI: its entries are opened.
    return {QStringLiteral("audio/mpeg"), QStringLiteral("audio/mp3"), QStringLiteral("audio/x-mpegurl")};
}

void MprisRoot::Raise()
{
    // What a left click on the tray icon does; a window already shown comes to the front.
    m_app.tray().RestoreFromTray(TrayIcon::LeftClick);
}

void MprisRoot::Quit()
{
    QTimer::singleShot(0, this, [this] { m_app.lifecycle().ExitPlayer(); });
}
