#pragma once

class PlayerWindow;

// The window's one-time set-up after creation, and the way out of the program.
class WindowLifecycle
{
public:
    explicit WindowLifecycle(PlayerWindow& window);

    void SetUpMainWindow();
    void ExitPlayer();

private:
    PlayerWindow& m_window;
};
