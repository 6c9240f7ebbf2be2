#pragma once

#include "platform/Event.h"

// The position slider, counting seconds: minimum 1, page step 5, line step 1. Positions are held within
// 1 .. maximum, and a maximum below 1 is held at 1.
// Only the user raises positionChangedByUser: a page-step click, an arrow key, or a drag (once, on release).
// Positions and maxima written by the program raise nothing, and a position written while the user holds
// the thumb does not take the thumb out of the user's hand.
class Slider
{
public:
    static constexpr int MinimumPosition = 1;

    virtual ~Slider() = default;

    virtual int position() const = 0;
    virtual void setPosition(int position) = 0;
    virtual int maximumPosition() const = 0;
    virtual void setMaximumPosition(int maximum) = 0;
    virtual void enable() = 0;
    virtual void disable() = 0;

    Event<> positionChangedByUser;
};
