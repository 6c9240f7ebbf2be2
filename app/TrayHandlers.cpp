#include "app/TrayHandlers.h"

#include "platform/TrayIcon.h"
#include "ui/MainWindow.h"

TrayHandlers::TrayHandlers(MainWindow& window) : m_window(window) {}

void TrayHandlers::HideToTray()
{
    if (!TrayIcon::isAvailable()) {
        // Hidden without a tray icon the player would be lost, with no window and no way back:
        // minimise instead, so the taskbar can bring it back.
        m_window.showMinimized();
        return;
    }
    m_window.trayIcon()->set(m_window.windowIcon());
    m_window.hide();
}

void TrayHandlers::RestoreFromTray(int operationCode)
{
    if (operationCode != TrayIcon::LeftClick || m_window.isVisible())
        return;
    if (m_window.isMinimized())
        m_window.showNormal();
    else
        m_window.show();
    m_window.raise();
    m_window.activateWindow();
}
