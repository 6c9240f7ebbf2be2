/*
 * Publishes the two MPRIS adaptors on the session bus and keeps the player adaptor informed. start
 * creates both adaptors as children of this object and exports them at the one MPRIS object path.
 * It then claims the common bus name or a per-process one, and only after that connects the app's
 * signals. The destructor gives the name back.
 */
#include "ui/qt/desktop/MprisService.h"

#include "app/PlayerApp.h"
#include "ui/qt/desktop/MprisPlayer.h"
#include "ui/qt/desktop/MprisRoot.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

MprisService::MprisService(PlayerApp& app, QObject* parent) : QObject(parent), m_app(app)
{
}

MprisService::~MprisService()
{
    if (!m_busName.isEmpty())
        QDBusConnection::sessionBus().unregisterService(m_busName);
}

bool MprisService::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The adaptors must exist before registerObject, which exports the adaptors this object has at
    // that moment.
    new MprisRoot(this, m_app);
    m_player = new MprisPlayer(this, m_app);
    if (!bus.registerObject(QString::fromLatin1(MprisPlayer::ObjectPath), this, QDBusConnection::ExportAdaptors))
        return false;
    const QString name = QStringLiteral("org.mpris.MediaPlayer2.muqing_player");
    const QString instanceName = name + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
    // If another instance owns the plain name, this one takes it with ".instance" and its process
    // number appended.
    if (bus.registerService(name))
        m_busName = name;
    else if (bus.registerService(instanceName))
        m_busName = instanceName;
    else
        return false;

    // Connected last, so a start that failed never announces or emits Seeked.
    m_app.changed.connect([this] { m_player->announceChanges(); });
    m_app.seekedByUser.connect([this] { emit m_player->Seeked(m_player->position()); });
    return true;
}
