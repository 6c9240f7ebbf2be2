#pragma once

#include <windows.h>

#include <string>

// Windows only: the one way the player opens a file the user named, for reading.
//
// A device is never opened: "COM1", "NUL" or "CON" (also with a folder or an extension before them),
// "\\.\..." names and "\\?\GLOBALROOT\..." reach a driver, and opening a serial port alone toggles its
// lines. And should the name lead to a named pipe after all, its server may identify the player but never
// act as the player: opened with the security quality of service of identification only.
namespace WindowsFileOpen {

// Whether name (in the form GetFullPathNameW gives, or as typed) names a device rather than a file.
bool isDeviceName(const std::wstring& name);
// The file opened for reading, shared for reading, writing and deleting; INVALID_HANDLE_VALUE for a device
// name or when it cannot be opened.
HANDLE openForReading(const std::wstring& name);

} // namespace WindowsFileOpen
