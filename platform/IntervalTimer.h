#pragma once

#include <QObject>
#include <QTimer>

// A timer driven by one property: an interval of 0 stops it, any other value makes it tick at that
// period. Writing a non-zero interval starts the count afresh, also while it ticks.
class IntervalTimer : public QObject
{
    Q_OBJECT
public:
    explicit IntervalTimer(QObject* parent = nullptr);

    int interval() const { return m_interval; }
    void setInterval(int milliseconds);

signals:
    void tick();

private:
    QTimer m_timer;
    int m_interval = 0;
};
