#include "app/WindowLifecycle.h"

#include "platform/DesktopStyle.h"
#include "platform/FileDialog.h"
#include "platform/Slider.h"
#include "ui/MainWindow.h"

WindowLifecycle::WindowLifecycle(MainWindow& window) : m_window(window) {}

void WindowLifecycle::SetUpMainWindow()
{
    DesktopStyle::switchOn();
    m_window.positionSlider()->setEnabled(false);
    m_window.fileDialog()->setFilter(QStringLiteral("音频文件(*.mp3)|*.mp3"));
    m_window.setOuterSize(MainWindow::OuterWidth, MainWindow::OuterHeight);
}

void WindowLifecycle::ExitPlayer()
{
    m_window.close();
}
