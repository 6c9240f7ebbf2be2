#include "app/TrayHandlers.h"

#include "platform/PlayerWindow.h"
#include "platform/TrayIcon.h"

TrayHandlers::TrayHandlers(PlayerWindow& window) : m_window(window) {}

void TrayHandlers::HideToTray()
{
    TrayIcon& tray = m_window.trayIcon();
    // Hidden without a tray icon the player would be lost, with no window and no way back: without a
    // notification area, or when it does not take the icon, minimise instead, so the taskbar can bring
    // the window back.
    if (!tray.isAvailable() || !tray.set(m_window.iconData(), {})) {
        m_window.minimizeWindow();
        return;
    }
    m_window.setWindowShown(false);
}

void TrayHandlers::RecoverFromLostTray()
{
    // With its icon gone, a hidden window could not be brought back: it comes back minimised, as when there
    // was no notification area to begin with.
    if (!m_window.isWindowShown())
        m_window.minimizeWindow();
}

void TrayHandlers::RestoreFromTray(int operationCode)
{
    if (operationCode != TrayIcon::LeftClick || m_window.isWindowShown())
        return;
    m_window.setWindowShown(true);
}
