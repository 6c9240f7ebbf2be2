#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <functional>

class PlayerApp;
class QDBusMessage;
class QDBusPendingCallWatcher;

// Keeps the desktop's automatic (idle) suspend waiting while a track sounds; the user's own suspend, the lid,
// the screen saver and the screen lock are left alone. At the first play it asks the XDG desktop portal
// (org.freedesktop.portal.Inhibit, "suspend", on the session bus) and, where no portal answers, logind's
// idle inhibitor (org.freedesktop.login1.Manager.Inhibit("idle", ..., "block") on the system bus); the one
// that answered is asked from then on, and where neither does nothing is asked again. Released when playing
// stops: the portal's request closed, logind's file descriptor closed. Both end with the process too: the
// portal drops the requests of a peer that left the bus, and the kernel closes the descriptor. Every call is
// asynchronous: the window never waits for a bus.
class SleepInhibitor : public QObject
{
    Q_OBJECT
public:
    enum class Mechanism { NotAskedYet, Portal, Logind, None };
    // The two buses, connected only when first needed (a player that never plays connects to no system bus).
    struct Buses
    {
        std::function<QDBusConnection()> session = &QDBusConnection::sessionBus;
        std::function<QDBusConnection()> system = &QDBusConnection::systemBus;
    };

    // On the user's session bus and the system bus.
    explicit SleepInhibitor(PlayerApp& app, QObject* parent = nullptr);
    SleepInhibitor(PlayerApp& app, Buses buses, QObject* parent = nullptr);
    ~SleepInhibitor() override;

    Mechanism mechanism() const { return m_mechanism; }
    // Whether an inhibitor is held now (a request may still be on its way while this is false).
    bool isHeld() const { return !m_portalRequest.isEmpty() || m_logindLock.isValid(); }

private:
    void setPlaying(bool playing);
    // Asks for an inhibitor or releases the one held, as playing needs, unless an answer is awaited.
    void update();
    void askPortal();
    // Sends the call; `answered` takes the answer, or the error when none came in time.
    void ask(QDBusConnection& bus, const QDBusMessage& call,
             void (SleepInhibitor::*answered)(QDBusPendingCallWatcher*));
    void askLogind();
    void portalAnswered(QDBusPendingCallWatcher* call);
    void logindAnswered(QDBusPendingCallWatcher* call);
    void release();

    PlayerApp& m_app;
    Buses m_buses;
    Mechanism m_mechanism = Mechanism::NotAskedYet;
    bool m_playing = false;
    bool m_awaitingAnswer = false;
    QString m_portalRequest;
    QDBusUnixFileDescriptor m_logindLock;
};
