#include "app/WindowLifecycle.h"

#include "platform/FileDialog.h"
#include "platform/Slider.h"
#include "ui/MainWindow.h"

WindowLifecycle::WindowLifecycle(MainWindow& window) : m_window(window) {}

void WindowLifecycle::SetUpMainWindow()
{
    // Qt already draws every control in the desktop's current style, so there is no style to switch on.
    m_window.positionSlider()->setEnabled(false);
    m_window.fileDialog()->setFilter(QStringLiteral("音频文件(*.mp3)|*.mp3"));
    m_window.setOuterSize(MainWindow::OuterWidth, MainWindow::OuterHeight);
}

void WindowLifecycle::ExitPlayer()
{
    m_window.close();
}
