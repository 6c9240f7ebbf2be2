/*
 * Follows PlayerApp::playingChanged and calls the execution-state function only when the playing
 * state actually changes, tracked in m_held. The destructor detaches from the signal and clears
 * the request.
 */
#include "ui/win32/desktop/Win32SleepInhibitor.h"

#include "app/PlayerApp.h"

Win32SleepInhibitor::Win32SleepInhibitor(PlayerApp& app, SetExecutionState setState)
    : m_app(app), m_setState(setState)
{
    m_app.playingChanged.connect([this](bool playing) { keepAwake(playing); });
    // Nothing is asked of Windows before the first play.
    if (m_app.isPlaying())
        keepAwake(true);
}

Win32SleepInhibitor::~Win32SleepInhibitor()
{
    // The handler is replaced with nullptr before the request is cleared, so the signal no longer
    // reaches this object.
    m_app.playingChanged.connect(nullptr);
    keepAwake(false);
}

void Win32SleepInhibitor::keepAwake(bool playing)
{
    // A repeated state makes no call: two "playing" signals in a row ask Windows once.
    if (playing == m_held)
        return;
    m_held = playing;
    m_setState(playing ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
}
