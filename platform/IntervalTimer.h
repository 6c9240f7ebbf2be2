#pragma once

#include "platform/Event.h"

// A timer driven by one property: an interval of 0 stops it, any other value makes it tick at that
// period. Writing a non-zero interval starts the count afresh, also while it ticks.
class IntervalTimer
{
public:
    virtual ~IntervalTimer() = default;

    virtual int interval() const = 0;
    virtual void setInterval(int milliseconds) = 0;

    Event<> tick;
};
