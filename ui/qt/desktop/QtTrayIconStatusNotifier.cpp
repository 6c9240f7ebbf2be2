/*
 * Serves one StatusNotifierItem under a per-process bus name and keeps it registered with the
 * watcher. show exports the object, takes the name and watches the owner of the watcher's name,
 * then registers with a blocking call. When the watcher leaves, the item is marked unregistered
 * and the lost timer starts. When a watcher comes back, registerAgain retries asynchronously every
 * kRetryMs up to kAttempts times, and success stops the lost timer. The icon is carried as a list
 * of ARGB pixmaps made from the QIcon's sizes.
 */
#include "ui/qt/desktop/QtTrayIconStatusNotifier.h"

#include "platform/TrayIcon.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QImage>
#include <QPixmap>
#include <QtEndian>

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
// Blocking calls wait at most one second for a reply.
constexpr int kCallTimeoutMs = 1000;
// kAttempts is 1500 / 100 = 15 tries, spread over about the same time the lost timer waits.
constexpr int kRetryMs = 100;

// A watcher that has just taken its name may not serve its object yet: the registration is tried again a
// few times, for as long as the item may wait.
constexpr int kAttempts = QtTrayIconStatusNotifier::LostAfterMs / kRetryMs;

QDBusMessage watcherCall(const QString& interface, const QString& method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, interface, method);
    // A watcher is the desktop's to start, never the player's.
    call.setAutoStartService(false);
    return call;
}

} // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap)
{
    // Marshalled as a structure of two ints and a byte array, one (iiay) element of IconPixmap.
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.argb;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.argb;
    argument.endStructure();
    return argument;
}

bool QtTrayIconStatusNotifier::hostPresent()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The watcher is asked only when its name is owned, so no call waits out a timeout for an
    // absent service.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kWatcherService))
        return false;
    QDBusMessage get = watcherCall(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    // Get returns the value wrapped in a variant; an error reply or a timeout counts as no host.
    const QDBusMessage reply = bus.call(get, QDBus::Block, kCallTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage &&
           reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

QtTrayIconStatusNotifier::QtTrayIconStatusNotifier(QObject* parent)
    : QObject(parent), m_bus(QDBusConnection::sessionBus())
{
    // Both types must be registered before the bus can marshal the IconPixmap property.
    qDBusRegisterMetaType<StatusNotifierPixmap>();
    qDBusRegisterMetaType<StatusNotifierPixmaps>();
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &QtTrayIconStatusNotifier::registerAgain);
    m_lostTimer.setSingleShot(true);
    m_lostTimer.setInterval(LostAfterMs);
    // lost is emitted only if nothing took the item back within LostAfterMs.
    connect(&m_lostTimer, &QTimer::timeout, this, [this] {
        if (!m_registered)
            emit lost();
    });
}

QtTrayIconStatusNotifier::~QtTrayIconStatusNotifier()
{
    // Only what show actually claimed is released.
    if (m_onBus) {
        m_bus.unregisterService(m_serviceName);
        m_bus.unregisterObject(kItemPath);
    }
}

bool QtTrayIconStatusNotifier::show(const QIcon& icon)
{
    // Stored first, so IconPixmap returns the new icon even if registration then fails.
    m_pixmaps = pixmaps(icon);
    if (!m_onBus) {
        if (!m_bus.registerObject(kItemPath, this,
                                  QDBusConnection::ExportScriptableSlots |
                                      QDBusConnection::ExportAllProperties))
            return false;
        // For example, process 4321 takes org.kde.StatusNotifierItem-4321-1.
        m_serviceName =
            QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
        if (!m_bus.registerService(m_serviceName)) {
            // Without the name the object is withdrawn again, so the next show starts over.
            m_bus.unregisterObject(kItemPath);
            return false;
        }
        m_onBus = true;
        // Created once, on the first show that gets onto the bus; it reports when the watcher's
        // name gains or loses an owner.
        m_watcher =
            new QDBusServiceWatcher(kWatcherService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this,
                &QtTrayIconStatusNotifier::watcherCameBack);
        connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
                &QtTrayIconStatusNotifier::watcherLeft);
    }
    // An item already registered isn't registered twice; a failed attempt is tried again at the
    // next show.
    if (!m_registered) {
        QDBusMessage call = watcherCall(kWatcherService, QStringLiteral("RegisterStatusNotifierItem"));
        call << m_serviceName;
        m_registered = m_bus.call(call, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
    }
    return m_registered;
}

void QtTrayIconStatusNotifier::watcherLeft()
{
    // The pending retry is stopped so that it cannot register with the departed watcher.
    m_registered = false;
    m_retry.stop();
    m_lostTimer.start();
}

void QtTrayIconStatusNotifier::watcherCameBack()
{
    // Each return of a watcher refills the attempt budget.
    m_attemptsLeft = kAttempts;
    registerAgain();
}

void QtTrayIconStatusNotifier::registerAgain()
{
    // Stops once registered or after kAttempts failures; the lost timer then decides whether lost
    // is emitted.
    if (m_registered || m_attemptsLeft <= 0)
        return;
    --m_attemptsLeft;
    QDBusMessage call = watcherCall(kWatcherService, QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    // Asynchronous here, unlike show, so retries don't block the event loop.
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        // Any error, such as a watcher that doesn't serve its object yet, schedules the next
        // attempt after kRetryMs.
        if (finished->isError()) {
            m_retry.start();
            return;
        }
        m_registered = true;
        m_lostTimer.stop();
    });
}

StatusNotifierPixmaps QtTrayIconStatusNotifier::pixmaps(const QIcon& icon)
{
    StatusNotifierPixmaps result;
    for (const QSize& size : icon.availableSizes()) {
        // Rendered at device pixel ratio 1 and converted to ARGB32, so each pixel is one
        // native-order quint32.
        const QImage image = icon.pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        StatusNotifierPixmap pixmap{image.width(), image.height(), QByteArray()};
        // Four bytes per pixel: a 16×16 image gives 1024 bytes.
        pixmap.argb.resize(qsizetype(image.width()) * image.height() * 4);
        auto* out = reinterpret_cast<quint32*>(pixmap.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        result.append(pixmap);
    }
    return result;
}

void QtTrayIconStatusNotifier::Activate(int, int)
{
    // The click coordinates are ignored; only which kind of click it was is passed on.
    emit activated(TrayIcon::LeftClick);
}

void QtTrayIconStatusNotifier::SecondaryActivate(int, int)
{
    emit activated(TrayIcon::MiddleClick);
}

void QtTrayIconStatusNotifier::ContextMenu(int, int)
{
    emit activated(TrayIcon::RightClick);
}

// Scrolling over the item does nothing.
void QtTrayIconStatusNotifier::Scroll(int, const QString&) {}
