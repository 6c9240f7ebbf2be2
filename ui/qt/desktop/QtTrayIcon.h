#pragma once

#include "platform/TrayIcon.h"

#include <QObject>
#include <QSystemTrayIcon>

class QtTrayIconStatusNotifier;

// The notification-area icon: a StatusNotifierItem of its own where the desktop's tray takes one (see
// QtTrayIconStatusNotifier), otherwise QSystemTrayIcon (an XEmbed tray on X11).
class QtTrayIcon : public QObject, public TrayIcon
{
    Q_OBJECT
public:
    explicit QtTrayIcon(QObject* parent = nullptr);

    bool isAvailable() const override;
    bool set(const std::vector<unsigned char>& iconData, const std::string& tip) override;

    bool isShown() const;
    QIcon icon() const { return m_tray.icon(); }
    QString tip() const { return m_tray.toolTip(); }

    static int operationCode(QSystemTrayIcon::ActivationReason reason);

private:
    QSystemTrayIcon m_tray;
    QtTrayIconStatusNotifier* m_statusNotifier = nullptr;
};
