#pragma once

#include <QByteArray>
#include <QIcon>

#include <vector>

namespace IcoFile {
// The images of an ICO file, given as its bytes, as one icon: of each size the one with the most colours
// (the others draw the same picture in fewer), where that is a 32-bit image; other sizes are left out.
// Read here, without Qt's image plugins, so that none is looked for or loaded.
QIcon toIcon(const QByteArray& iconData);
QIcon toIcon(const std::vector<unsigned char>& iconData);
} // namespace IcoFile
