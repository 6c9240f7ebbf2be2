#pragma once

#include "platform/MessageBox.h"
#include "ui/win32/WindowsApi.h"

// The system's message box (MessageBoxW, MB_OK: one OK button, no icon), owned by the window.
class Win32MessageBox : public MessageBox
{
public:
    explicit Win32MessageBox(HWND owner) : m_owner(owner) {}

    void show(const std::string& text, const std::string& title) override;

private:
    HWND m_owner;
};
