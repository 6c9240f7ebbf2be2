#pragma once

#include "ui/win32/WindowsApi.h"

#include <vector>

// The window's icon as the bytes of an ICO file, and back. The program file holds the icon as an icon
// group resource (its images stored apart); the tray takes ICO bytes.
namespace IconFile {

// The ICO file of icon group `groupId` of `module`, every image in the group's order; empty if there is
// no such group.
std::vector<unsigned char> fromIconGroup(HMODULE module, int groupId);

// An icon of the image in `ico` that fits size x size pixels best (the exact size at the highest colour
// depth, else the nearest larger, else the largest); nullptr when `ico` holds no usable image.
HICON createIcon(const std::vector<unsigned char>& ico, int size);

} // namespace IconFile
