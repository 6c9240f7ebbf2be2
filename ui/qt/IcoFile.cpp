#include "ui/qt/IcoFile.h"

#include <QBuffer>
#include <QImageReader>

QIcon IcoFile::toIcon(const std::vector<unsigned char>& iconData)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(iconData.data()),
                                               qsizetype(iconData.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    QIcon icon;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (reader.jumpToImage(i))
            icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}
