#pragma once

#include <QObject>
#include <QSystemTrayIcon>

// The window's icon in the notification area. Mouse actions on it arrive as operation codes.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    enum OperationCode { Unknown = 0, RightClick = 1, LeftClick = 2, DoubleClick = 3, MiddleClick = 4 };

    explicit TrayIcon(QObject* parent = nullptr);

    static bool isAvailable();
    // Puts icon into the notification area with the given tip; setting it again keeps one icon.
    void set(const QIcon& icon, const QString& tip = QString());
    bool isShown() const { return m_tray.isVisible(); }
    QIcon icon() const { return m_tray.icon(); }
    QString tip() const { return m_tray.toolTip(); }

    static int operationCode(QSystemTrayIcon::ActivationReason reason);

signals:
    void operation(int code);

private:
    QSystemTrayIcon m_tray;
};
