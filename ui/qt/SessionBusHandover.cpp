/*
 * Both sides of the handover: the first player publishes its object and then claims the name; a
 * later start sends its names with a deadline and blocks for the reply; Open ignores calls that
 * come late or before a receiver is set.
 */
#include "ui/qt/SessionBusHandover.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDeadlineTimer>

namespace {

const QString kService = QStringLiteral("io.github.muqing.player");
const QString kPath = QStringLiteral("/io/github/muqing/player");
const QString kInterface = QStringLiteral("io.github.muqing.player.Files");

// Whether the session bus answers; the list of byte arrays (aay) made known to QtDBus first.
bool connected(const QDBusConnection& bus)
{
    // The type must be registered before a QByteArrayList can travel as aay; both sides pass
    // through here, so it holds whichever side runs.
    qDBusRegisterMetaType<QByteArrayList>();
    return bus.isConnected();
}

} // namespace

bool SessionBusHandover::claimName()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!connected(bus))
        return false;
    // The object first: a call that finds the name then finds the object too.
    bus.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots);
    return bus.registerService(kService);
}

bool SessionBusHandover::handOver(const std::vector<std::string>& names) const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!connected(bus))
        return false;
    QByteArrayList list;
    for (const std::string& name : names)
        list << QByteArray::fromStdString(name);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Open"));
    // The deadline sent is the moment this side stops waiting: sent at 10000 ms, it carries 12000,
    // and an Open served at 12001 does nothing.
    const QDeadlineTimer answerBy(AnswerTimeoutMs);
    call << QVariant::fromValue(list) << QVariant::fromValue(answerBy.deadline());
    // An error or timeout reply counts as not handed over, so the caller goes on to open its own
    // window.
    return bus.call(call, QDBus::Block, AnswerTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

void SessionBusHandover::Open(const QByteArrayList& names, qint64 deadline)
{
    // current().deadline() is now on the monotonic clock, so it compares directly with the
    // sender's deadline.
    if (!m_receiver || QDeadlineTimer::current().deadline() > deadline)
        return;
    std::vector<std::string> list;
    list.reserve(size_t(names.size()));
    for (const QByteArray& name : names)
        list.push_back(name.toStdString());
    m_receiver(list);
}
