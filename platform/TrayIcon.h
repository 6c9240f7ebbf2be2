#pragma once

#include "platform/Event.h"

#include <string>
#include <vector>

// The window's icon in the notification area. Mouse actions on it arrive as operation codes.
class TrayIcon
{
public:
    enum OperationCode { Unknown = 0, RightClick = 1, LeftClick = 2, DoubleClick = 3, MiddleClick = 4 };

    virtual ~TrayIcon() = default;

    // Whether the desktop has a notification area to put the icon into.
    virtual bool isAvailable() const = 0;
    // Puts the icon, given as the bytes of an ICO file, into the notification area with the given tip;
    // setting it again keeps one icon. False when the notification area did not take it (yet).
    virtual bool set(const std::vector<unsigned char>& iconData, const std::string& tip) = 0;

    Event<int> operation;
    // The notification area that held the icon went away and none has taken the icon back.
    Event<> lost;
};
