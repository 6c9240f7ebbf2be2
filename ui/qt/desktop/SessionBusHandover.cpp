#include "ui/qt/desktop/SessionBusHandover.h"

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
    const QDeadlineTimer takenBy(AnswerTimeoutMs);
    call << QVariant::fromValue(list) << QVariant::fromValue(takenBy.deadline());
    const QDBusMessage answer = bus.call(call, QDBus::Block, AnswerTimeoutMs + AnswerGraceMs);
    return answer.type() == QDBusMessage::ReplyMessage && answer.arguments().size() == 1 &&
           answer.arguments().constFirst().toBool();
}

bool SessionBusHandover::Open(const QByteArrayList& names, qint64 deadline)
{
    // Decided and answered here, at once: the caller gives up only after the deadline and an answer's way.
    if (!m_receiver || QDeadlineTimer::current().deadline() > deadline)
        return false;
    std::vector<std::string> list;
    list.reserve(size_t(names.size()));
    for (const QByteArray& name : names)
        list.push_back(name.toStdString());
    return m_receiver(std::move(list));
}
