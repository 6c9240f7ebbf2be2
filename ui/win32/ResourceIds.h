#pragma once

// Resource numbers, shared by player.rc and the code.
#define IDI_PLAYER_ICON 129     // the icon group: the program file's, the window's and the tray's icon
#define IDR_BACKGROUND_JPEG 201 // the background picture, as the JPEG file's bytes (RCDATA)
