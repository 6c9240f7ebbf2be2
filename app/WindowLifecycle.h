#pragma once

class MainWindow;

// The window's one-time set-up after creation, and the way out of the program.
class WindowLifecycle
{
public:
    explicit WindowLifecycle(MainWindow& window);

    void SetUpMainWindow();
    void ExitPlayer();

private:
    MainWindow& m_window;
};
