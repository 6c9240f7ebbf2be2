/*
 * Wraps a Qt tray icon: set() gives it an icon and tip and shows it, and each activation is turned
 * into a TrayIcon operation code and emitted as operation.
 */
#include "platform/TrayIcon.h"

TrayIcon::TrayIcon(QObject* parent) : QObject(parent)
{
    connect(&m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { emit operation(operationCode(reason)); });
}

bool TrayIcon::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::set(const QIcon& icon, const QString& tip)
{
    m_tray.setIcon(icon);
    m_tray.setToolTip(tip);
    m_tray.show();
}

int TrayIcon::operationCode(QSystemTrayIcon::ActivationReason reason)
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
    // Unknown falls out of the switch to the Unknown code after it, as does any reason not listed
    // here.
    case QSystemTrayIcon::Unknown:
        break;
    }
    return Unknown;
}
