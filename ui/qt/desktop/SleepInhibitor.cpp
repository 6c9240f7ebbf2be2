#include "ui/qt/desktop/SleepInhibitor.h"

#include "app/PlayerApp.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString Reason = QStringLiteral("正在播放");
// A bus that does not answer within this long counts as no answer; the window never waits for it.
constexpr int AnswerTimeoutMs = 5000;
// The portal's flag for "suspend".
constexpr uint PortalSuspend = 4;

} // namespace

SleepInhibitor::SleepInhibitor(PlayerApp& app, QObject* parent) : SleepInhibitor(app, Buses{}, parent) {}

SleepInhibitor::SleepInhibitor(PlayerApp& app, Buses buses, QObject* parent)
    : QObject(parent), m_app(app), m_buses(std::move(buses))
{
    m_app.playingChanged.connect([this](bool playing) { setPlaying(playing); });
    if (m_app.isPlaying())
        setPlaying(true);
}

SleepInhibitor::~SleepInhibitor()
{
    m_app.playingChanged.connect(nullptr);
    release();
}

void SleepInhibitor::setPlaying(bool playing)
{
    m_playing = playing;
    update();
}

void SleepInhibitor::update()
{
    if (m_awaitingAnswer)
        return; // the answer calls this again
    if (!m_playing) {
        release();
        return;
    }
    if (isHeld())
        return;
    if (m_mechanism == Mechanism::NotAskedYet || m_mechanism == Mechanism::Portal)
        askPortal();
    else if (m_mechanism == Mechanism::Logind)
        askLogind();
}

void SleepInhibitor::askPortal()
{
    QDBusConnection bus = m_buses.session();
    if (!bus.isConnected()) {
        askLogind();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    call << QString() << PortalSuspend << QVariantMap{{QStringLiteral("reason"), Reason}};
    ask(bus, call, &SleepInhibitor::portalAnswered);
}

void SleepInhibitor::ask(QDBusConnection& bus, const QDBusMessage& call,
                         void (SleepInhibitor::*answered)(QDBusPendingCallWatcher*))
{
    m_awaitingAnswer = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, AnswerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, answered);
}

void SleepInhibitor::portalAnswered(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    m_awaitingAnswer = false;
    const QDBusPendingReply<QDBusObjectPath> reply = *call;
    if (reply.isError()) {
        // No portal, or one without the Inhibit interface: logind is asked instead, from now on. A portal
        // that answered before and fails now is asked again at the next play.
        if (m_mechanism == Mechanism::NotAskedYet)
            askLogind();
        return;
    }
    m_mechanism = Mechanism::Portal;
    m_portalRequest = reply.value().path();
    update();
}

void SleepInhibitor::askLogind()
{
    QDBusConnection bus = m_buses.system();
    if (!bus.isConnected() || !(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        m_mechanism = Mechanism::None;
        return;
    }
    // "idle": logind's own idle action (IdleAction=suspend) and a desktop's idle suspend wait; the user's
    // suspend and the lid ("sleep", "handle-lid-switch") are not held up.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << QStringLiteral("木青播放器") << Reason << QStringLiteral("block");
    ask(bus, call, &SleepInhibitor::logindAnswered);
}

void SleepInhibitor::logindAnswered(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    m_awaitingAnswer = false;
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
    if (reply.isError()) {
        if (m_mechanism != Mechanism::Logind)
            m_mechanism = Mechanism::None;
        return;
    }
    m_mechanism = Mechanism::Logind;
    m_logindLock = reply.value();
    update();
}

void SleepInhibitor::release()
{
    if (!m_portalRequest.isEmpty()) {
        // Nobody waits for the answer: a portal that is gone has dropped the request with this peer's
        // requests anyway.
        QDBusMessage close = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), m_portalRequest,
            QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close"));
        m_buses.session().send(close);
        m_portalRequest.clear();
    }
    m_logindLock = QDBusUnixFileDescriptor();
}
