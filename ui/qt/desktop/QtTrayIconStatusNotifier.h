#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>

class QDBusArgument;
class QDBusServiceWatcher;

// One image of the item's icon as the StatusNotifierItem protocol carries it: ARGB32 in network byte order.
struct StatusNotifierPixmap
{
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;
Q_DECLARE_METATYPE(StatusNotifierPixmap)

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap);

// The tray icon as a StatusNotifierItem on the session bus: the notification area of KDE Plasma, of GNOME
// with its AppIndicator extension and of most Wayland desktops, which have no XEmbed tray. The item is
// registered with the desktop's StatusNotifierWatcher, and again whenever a watcher comes back (the
// desktop's shell or panel restarted); if none has taken it back a short while after the watcher left,
// lost() is emitted.
class QtTrayIconStatusNotifier : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(StatusNotifierPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    // How long after the watcher left the item may wait for a watcher to take it back.
    static constexpr int LostAfterMs = 1500;

    // Whether a StatusNotifierWatcher answers on the session bus and a host shows its items.
    static bool hostPresent();

    explicit QtTrayIconStatusNotifier(QObject* parent = nullptr);
    ~QtTrayIconStatusNotifier() override;

    // Puts the item with this icon on the bus and registers it with the watcher; false when it could not be.
    bool show(const QIcon& icon);
    bool isRegistered() const { return m_registered; }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("muqing-player"); }
    QString title() const { return QStringLiteral("木青播放器"); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconName() const { return {}; }
    StatusNotifierPixmaps iconPixmap() const { return m_pixmaps; }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(QStringLiteral("/NO_DBUSMENU")); }

    static StatusNotifierPixmaps pixmaps(const QIcon& icon);

public Q_SLOTS:
    // What the host reports of the user's clicks on the item.
    Q_SCRIPTABLE void Activate(int x, int y);
    Q_SCRIPTABLE void SecondaryActivate(int x, int y);
    Q_SCRIPTABLE void ContextMenu(int x, int y);
    Q_SCRIPTABLE void Scroll(int delta, const QString& orientation);

Q_SIGNALS:
    void activated(int operationCode);
    void lost();

private:
    void watcherCameBack();
    void watcherLeft();
    void registerAgain();

    QDBusConnection m_bus;
    QString m_serviceName;
    StatusNotifierPixmaps m_pixmaps;
    QDBusServiceWatcher* m_watcher = nullptr;
    QTimer m_retry;
    QTimer m_lostTimer;
    int m_attemptsLeft = 0;
    bool m_onBus = false;
    bool m_registered = false;
};
