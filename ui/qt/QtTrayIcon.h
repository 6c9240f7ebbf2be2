/*
 * Wraps one QSystemTrayIcon as the platform TrayIcon, adding accessors for what it shows and a
 * static mapping from Qt's activation reasons to the platform's codes.
 */
#pragma once

#include "platform/TrayIcon.h"

#include <QObject>
#include <QSystemTrayIcon>

// The notification-area icon on QSystemTrayIcon.
class QtTrayIcon : public QObject, public TrayIcon
{
    Q_OBJECT
public:
    explicit QtTrayIcon(QObject* parent = nullptr);

    bool isAvailable() const override;
    bool set(const std::vector<unsigned char>& iconData, const std::string& tip) override;

    // Whether the icon is really shown, the same test set returns.
    bool isShown() const { return m_tray.isVisible(); }
    QIcon icon() const { return m_tray.icon(); }
    QString tip() const { return m_tray.toolTip(); }

    static int operationCode(QSystemTrayIcon::ActivationReason reason);

private:
    QSystemTrayIcon m_tray;
};
