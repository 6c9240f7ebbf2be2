/*
 * Shows the tray icon from ICO bytes and a tip, and raises each activation on operation as the
 * platform's click code.
 */
#include "ui/qt/QtTrayIcon.h"

#include "ui/qt/IcoFile.h"

QtTrayIcon::QtTrayIcon(QObject* parent) : QObject(parent)
{
    connect(&m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { operation.raise(operationCode(reason)); });
}

bool QtTrayIcon::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool QtTrayIcon::set(const std::vector<unsigned char>& iconData, const std::string& tip)
{
    m_tray.setIcon(IcoFile::toIcon(iconData));
    m_tray.setToolTip(QString::fromStdString(tip));
    m_tray.show();
    // The result is whether the tray really shows the icon; where there is no system tray it stays
    // hidden, and set returns false.
    return m_tray.isVisible();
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
    // Unknown, and any reason not listed above, comes out as Unknown.
    return Unknown;
}
