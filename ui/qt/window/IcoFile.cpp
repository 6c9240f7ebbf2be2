#include "ui/qt/window/IcoFile.h"

#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QtEndian>

namespace {

// The directory at the head of an ICO file: 6 bytes, then 16 for each image.
constexpr qsizetype HeaderBytes = 6;
constexpr qsizetype EntryBytes = 16;
constexpr quint32 InfoHeaderBytes = 40; // BITMAPINFOHEADER
constexpr int LargestSide = 256;

struct Entry
{
    int width = 0;
    int height = 0;
    int bits = 0;
    quint32 bytes = 0;
    quint32 offset = 0;
};

// For each size, its entry with the most bits per pixel.
QMap<int, Entry> deepestImageOfEachSize(const QByteArray& data)
{
    QMap<int, Entry> deepest; // width * 1000 + height -> entry
    if (data.size() < HeaderBytes)
        return deepest;
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const int count = qFromLittleEndian<quint16>(bytes + 4);
    for (int i = 0; i < count && HeaderBytes + (i + 1) * EntryBytes <= data.size(); ++i) {
        const uchar* field = bytes + HeaderBytes + i * EntryBytes;
        Entry entry{field[0] ? field[0] : LargestSide, field[1] ? field[1] : LargestSide,
                    qFromLittleEndian<quint16>(field + 6), qFromLittleEndian<quint32>(field + 8),
                    qFromLittleEndian<quint32>(field + 12)};
        const int key = entry.width * 1000 + entry.height;
        if (!deepest.contains(key) || deepest[key].bits < entry.bits)
            deepest[key] = entry;
    }
    return deepest;
}

// A 32-bit image of the file, stored as a DIB (rows bottom-up, blue-green-red-alpha, then the 1-bit
// mask, which only images without any alpha use). Null for anything else, or for an entry that does not
// fit in the bytes. Decoded here, so that no image plugin is looked for or loaded for the icon.
QImage decode32BitImage(const QByteArray& data, const Entry& entry)
{
    const qsizetype size = data.size();
    if (entry.offset > size || entry.bytes > size - entry.offset || entry.bytes < InfoHeaderBytes)
        return {};
    const auto* dib = reinterpret_cast<const uchar*>(data.constData()) + entry.offset;
    const qint32 width = qFromLittleEndian<qint32>(dib + 4);
    const qint32 doubleHeight = qFromLittleEndian<qint32>(dib + 8); // the colours, then the mask
    if (qFromLittleEndian<quint32>(dib) != InfoHeaderBytes || width != entry.width ||
        doubleHeight != 2 * entry.height || qFromLittleEndian<quint16>(dib + 14) != 32 ||
        qFromLittleEndian<quint32>(dib + 16) != 0 /* BI_RGB */)
        return {};
    const int height = entry.height;
    const qsizetype colourBytes = qsizetype(width) * height * 4;
    const qsizetype maskLineBytes = (width + 31) / 32 * 4;
    const qsizetype maskBytes = maskLineBytes * height;
    if (InfoHeaderBytes + colourBytes > entry.bytes)
        return {};
    const uchar* colours = dib + InfoHeaderBytes;
    const bool hasMask = InfoHeaderBytes + colourBytes + maskBytes <= entry.bytes;

    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(height - 1 - y));
        const uchar* pixel = colours + qsizetype(y) * width * 4;
        for (int x = 0; x < width; ++x, pixel += 4) {
            line[x] = qRgba(pixel[2], pixel[1], pixel[0], pixel[3]);
            anyAlpha = anyAlpha || pixel[3] != 0;
        }
    }
    if (anyAlpha)
        return image;
    // No alpha at all: an old-style image, whose mask says which pixels are clear.
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(height - 1 - y));
        const uchar* mask = hasMask ? colours + colourBytes + y * maskLineBytes : nullptr;
        for (int x = 0; x < width; ++x) {
            const bool clear = mask && (mask[x / 8] & (0x80 >> (x % 8)));
            line[x] = clear ? 0u : (line[x] | 0xff000000u);
        }
    }
    return image;
}

} // namespace

QIcon IcoFile::toIcon(const QByteArray& iconData)
{
    QIcon icon;
    for (const Entry& entry : deepestImageOfEachSize(iconData)) {
        const QImage image = decode32BitImage(iconData, entry);
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QIcon IcoFile::toIcon(const std::vector<unsigned char>& iconData)
{
    return toIcon(QByteArray::fromRawData(reinterpret_cast<const char*>(iconData.data()),
                                          qsizetype(iconData.size())));
}
