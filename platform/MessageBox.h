#pragma once

#include <string>

// The system's plain message box: one OK button, no icon, owned by the window.
class MessageBox
{
public:
    virtual ~MessageBox() = default;

    // Shows the box modally and returns when the user has closed it.
    virtual void show(const std::string& text, const std::string& title) = 0;
};
