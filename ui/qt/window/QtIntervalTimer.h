/*
 * Adapts a precise QTimer to the progress timer interface, raising tick on each timeout while the
 * interval is above zero.
 */
#pragma once

#include "platform/IntervalTimer.h"

#include <QObject>
#include <QTimer>

// The progress timer on a precise QTimer.
class QtIntervalTimer : public QObject, public IntervalTimer
{
    Q_OBJECT
public:
    explicit QtIntervalTimer(QObject* parent = nullptr);

    int interval() const override { return m_interval; }
    void setInterval(int milliseconds) override;

private:
    QTimer m_timer;
    // Zero means stopped.
    int m_interval = 0;
};
