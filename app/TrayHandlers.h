#pragma once

class PlayerWindow;

// Hiding the window into the notification area and bringing it back.
class TrayHandlers
{
public:
    explicit TrayHandlers(PlayerWindow& window);

    void HideToTray();
    void RestoreFromTray(int operationCode);
    void RecoverFromLostTray();

private:
    PlayerWindow& m_window;
};
