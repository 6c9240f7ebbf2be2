#pragma once

// <windows.h> as the Win32 shell uses it: Unicode calls only, and without the MessageBox macro, which
// would rename the player's own MessageBox interface in every file of the shell.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#undef MessageBox
