#include "ui/qt/window/QtIntervalTimer.h"

QtIntervalTimer::QtIntervalTimer(QObject* parent) : QObject(parent)
{
    // The ticks count seconds of sound: a coarse timer could drift off by up to 5 % a tick.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick.raise(); });
}

void QtIntervalTimer::setInterval(int milliseconds)
{
    m_interval = milliseconds > 0 ? milliseconds : 0;
    if (m_interval == 0)
        m_timer.stop();
    else
        m_timer.start(m_interval);
}
