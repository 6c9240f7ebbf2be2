#pragma once

#include <QIcon>

#include <vector>

namespace IcoFile {
// Every image of an ICO file, given as its bytes, as one icon; read as ICO without probing what else it
// could be, so that no other image format's plugin is loaded for it.
QIcon toIcon(const std::vector<unsigned char>& iconData);
} // namespace IcoFile
