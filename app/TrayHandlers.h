#pragma once

class MainWindow;

// Hiding the window into the notification area and bringing it back.
class TrayHandlers
{
public:
    explicit TrayHandlers(MainWindow& window);

    void HideToTray();
    void RestoreFromTray(int operationCode);

private:
    MainWindow& m_window;
};
