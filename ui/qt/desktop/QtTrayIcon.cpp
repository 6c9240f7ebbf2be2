/*
 * Chooses between a StatusNotifierItem and QSystemTrayIcon each time the icon is set. Clicks from
 * either become TrayIcon operation codes raised on operation. Once the item exists it is tried
 * first; if it cannot show, the QSystemTrayIcon is shown instead. A lost item is passed on as
 * lost.
 */
#include "ui/qt/desktop/QtTrayIcon.h"

#include "ui/qt/desktop/QtTrayIconStatusNotifier.h"
#include "ui/qt/window/IcoFile.h"

QtTrayIcon::QtTrayIcon(QObject* parent) : QObject(parent)
{
    // Clicks on the QSystemTrayIcon are mapped through operationCode.
    connect(&m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { operation.raise(operationCode(reason)); });
}

bool QtTrayIcon::isAvailable() const
{
    return QtTrayIconStatusNotifier::hostPresent() || QSystemTrayIcon::isSystemTrayAvailable();
}

bool QtTrayIcon::set(const std::vector<unsigned char>& iconData, const std::string& tip)
{
    const QIcon icon = IcoFile::toIcon(iconData);
    // Qt's own StatusNotifierItem is titled with the program's file name and is not registered again when the
    // desktop's watcher restarts; the player's carries its name and comes back with the watcher.
    if ((m_statusNotifier && m_statusNotifier->isRegistered()) || QtTrayIconStatusNotifier::hostPresent()) {
        if (!m_statusNotifier) {
            m_statusNotifier = new QtTrayIconStatusNotifier(this);
            connect(m_statusNotifier, &QtTrayIconStatusNotifier::activated, this,
                    [this](int code) { operation.raise(code); });
            connect(m_statusNotifier, &QtTrayIconStatusNotifier::lost, this, [this] { lost.raise(); });
        }
        // On success the QSystemTrayIcon stays as it was, and the tip is not applied.
        if (m_statusNotifier->show(icon))
            return true;
    }
    // Reached when there is no host or the item could not register; the tip goes only to
    // QSystemTrayIcon.
    m_tray.setIcon(icon);
    m_tray.setToolTip(QString::fromStdString(tip));
    m_tray.show();
    // isVisible reports whether the icon actually showed, which is false without a tray.
    return m_tray.isVisible();
}

bool QtTrayIcon::isShown() const
{
    return m_tray.isVisible() || (m_statusNotifier && m_statusNotifier->isRegistered());
}

int QtTrayIcon::operationCode(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Context:
        return RightClick;
    case QSystemTrayIcon::Trigger:
        return LeftClick;
    case QSystemTrayIcon::DoubleClick:
        return DoubleClick;
    case QSystemTrayIcon::MiddleClick:
        return MiddleClick;
    case QSystemTrayIcon::Unknown:
        break;
    }
    // Unknown maps to Unknown as well.
    return Unknown;
}
