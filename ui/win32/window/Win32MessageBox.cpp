/*
 * Shows the text modally over the owner window with one OK button.
 */
#include "ui/win32/window/Win32MessageBox.h"

#include "ui/win32/Utf16.h"

void Win32MessageBox::show(const std::string& text, const std::string& title)
{
    MessageBoxW(m_owner, Utf16::fromUtf8(text).c_str(), Utf16::fromUtf8(title).c_str(), MB_OK);
}
