#include "ui/qt/IcoFile.h"

#include <QBuffer>
#include <QImageReader>
#include <QMap>
#include <QSize>
#include <QtEndian>

namespace {

// The directory at the head of an ICO file: 6 bytes, then 16 for each image.
constexpr qsizetype HeaderBytes = 6;
constexpr qsizetype EntryBytes = 16;

// For each size, the index of its image with the most bits per pixel.
QMap<int, std::pair<int, int>> deepestImageOfEachSize(const QByteArray& data)
{
    QMap<int, std::pair<int, int>> deepest; // width * 1000 + height -> (bits per pixel, index)
    if (data.size() < HeaderBytes)
        return deepest;
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const int count = qFromLittleEndian<quint16>(bytes + 4);
    for (int i = 0; i < count && HeaderBytes + (i + 1) * EntryBytes <= data.size(); ++i) {
        const uchar* entry = bytes + HeaderBytes + i * EntryBytes;
        const int width = entry[0] ? entry[0] : 256;
        const int height = entry[1] ? entry[1] : 256;
        const int bits = qFromLittleEndian<quint16>(entry + 6);
        const int key = width * 1000 + height;
        if (!deepest.contains(key) || deepest[key].first < bits)
            deepest[key] = {bits, i};
    }
    return deepest;
}

} // namespace

QIcon IcoFile::toIcon(const QByteArray& iconData)
{
    QByteArray bytes = iconData;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    QIcon icon;
    for (const auto& [bits, index] : deepestImageOfEachSize(iconData)) {
        if (reader.jumpToImage(index)) {
            const QImage image = reader.read();
            if (!image.isNull())
                icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    return icon;
}

QIcon IcoFile::toIcon(const std::vector<unsigned char>& iconData)
{
    return toIcon(QByteArray::fromRawData(reinterpret_cast<const char*>(iconData.data()),
                                          qsizetype(iconData.size())));
}
