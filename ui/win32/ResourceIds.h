#pragma once

// Resource numbers, shared by player.rc and the code.
#define IDI_PLAYER_ICON 129     // the icon group: the program file's, the window's and the tray's icon
#define IDB_BACKGROUND 201 // the background: the picture's top-left corner, as large as the window (BITMAP)
