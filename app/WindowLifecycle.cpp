/*
 * Gives the window its one-time look, size and file filter, and closes it on exit.
 */
#include "app/WindowLifecycle.h"

#include "platform/FileDialog.h"
#include "platform/PlayerWindow.h"
#include "platform/Slider.h"

WindowLifecycle::WindowLifecycle(PlayerWindow& window) : m_window(window) {}

void WindowLifecycle::SetUpMainWindow()
{
    m_window.switchOnVisualStyle();
    m_window.positionSlider().disable();
    // The filter pairs a caption with the pattern it shows.
    m_window.fileDialog().setFilter("音频文件(*.mp3)|*.mp3");
    m_window.setOuterSize(PlayerWindow::OuterWidth, PlayerWindow::OuterHeight);
}

void WindowLifecycle::ExitPlayer()
{
    m_window.closeWindow();
}
