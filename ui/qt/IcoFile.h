#pragma once

#include <QByteArray>
#include <QIcon>

#include <vector>

namespace IcoFile {
// The images of an ICO file, given as its bytes, as one icon: of each size the one with the most colours
// (the others draw the same picture in fewer), read as ICO without probing what else the bytes could be,
// so that no other image format's plugin is loaded for them.
QIcon toIcon(const QByteArray& iconData);
QIcon toIcon(const std::vector<unsigned char>& iconData);
} // namespace IcoFile
