/*
 * Converts an icon group resource into the bytes of an ICO file, and picks one image from ICO
 * bytes to make an icon. fromIconGroup reads the group's directory and loads each listed RT_ICON
 * image by its resource number. It then writes a file directory whose entries copy each group
 * entry's first eight bytes and add the image's size and its offset past all entries, followed by
 * the images. createIcon reads that layout back, skips entries whose bytes fall outside the
 * buffer, and hands the best fit to CreateIconFromResourceEx.
 */
#include "ui/win32/window/IconFile.h"

#include <cstdint>

namespace {

constexpr size_t DirectoryBytes = 6;   // reserved, type, count
constexpr size_t FileEntryBytes = 16;  // width, height, colours, reserved, planes, bits, size, offset
constexpr size_t GroupEntryBytes = 14; // the same, with a resource number in place of the offset

uint16_t word(const unsigned char* p)
{
    // Fields are little-endian: byte 0 is the low byte.
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t dword(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putWord(std::vector<unsigned char>& out, uint16_t value)
{
    out.push_back(value & 0xff);
    out.push_back(value >> 8);
}

void putDword(std::vector<unsigned char>& out, uint32_t value)
{
    putWord(out, value & 0xffff);
    putWord(out, value >> 16);
}

// A resource's bytes; they live as long as the module.
bool resourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type, const unsigned char*& data, size_t& size)
{
    HRSRC found = FindResourceW(module, name, type);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    data = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
    // The size is read even when locking fails; the return still requires both data and a size.
    size = found ? SizeofResource(module, found) : 0;
    return data && size > 0;
}

} // namespace

namespace IconFile {

std::vector<unsigned char> fromIconGroup(HMODULE module, int groupId)
{
    const unsigned char* group = nullptr;
    size_t groupSize = 0;
    if (!resourceBytes(module, MAKEINTRESOURCEW(groupId), RT_GROUP_ICON, group, groupSize) ||
        groupSize < DirectoryBytes)
        return {};
    // The count sits after the reserved and type words, and the check keeps every entry inside the
    // group's bytes.
    const size_t count = word(group + 4);
    if (groupSize < DirectoryBytes + count * GroupEntryBytes)
        return {};

    struct Image
    {
        const unsigned char* entry;
        const unsigned char* data;
        size_t size;
    };
    std::vector<Image> images;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* entry = group + DirectoryBytes + i * GroupEntryBytes;
        Image image{entry, nullptr, 0};
        // The group entry holds the image's resource number at byte 12. Images that fail to load
        // are dropped, so the file may list fewer than count.
        if (resourceBytes(module, MAKEINTRESOURCEW(word(entry + 12)), RT_ICON, image.data, image.size))
            images.push_back(image);
    }
    if (images.empty())
        return {};

    std::vector<unsigned char> ico;
    putWord(ico, 0);
    putWord(ico, 1);
    putWord(ico, uint16_t(images.size()));
    // The images start after all entries: with 2 images, 6 + 2 × 16 = 38.
    uint32_t offset = uint32_t(DirectoryBytes + images.size() * FileEntryBytes);
    for (const Image& image : images) {
        // These bytes are laid out the same in both kinds of entry.
        ico.insert(ico.end(), image.entry, image.entry + 8); // width .. bit count, as in the group
        putDword(ico, uint32_t(image.size));
        putDword(ico, offset);
        offset += uint32_t(image.size);
    }
    for (const Image& image : images)
        ico.insert(ico.end(), image.data, image.data + image.size);
    return ico;
}

HICON createIcon(const std::vector<unsigned char>& ico, int size)
{
    // The reserved word must be 0 and the type 1, which marks icons.
    if (ico.size() < DirectoryBytes || word(ico.data()) != 0 || word(ico.data() + 2) != 1)
        return nullptr;
    const size_t count = word(ico.data() + 4);
    if (ico.size() < DirectoryBytes + count * FileEntryBytes)
        return nullptr;

    const unsigned char* best = nullptr;
    int bestWidth = 0;
    int bestBits = 0;
    // Exact size first, then the nearest larger one (scaled down), then the largest smaller one.
    auto better = [size](int width, int bits, int bestWidth, int bestBits) {
        if (width == bestWidth)
            return bits > bestBits;
        // When exactly one of the two widths is at least `size`, that one wins.
        if ((width >= size) != (bestWidth >= size))
            return width >= size;
        // For example, with size 32, a 48 beats a 64, and a 24 beats a 16.
        return width >= size ? width < bestWidth : width > bestWidth;
    };
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* entry = ico.data() + DirectoryBytes + i * FileEntryBytes;
        const uint32_t bytes = dword(entry + 8);
        const uint32_t offset = dword(entry + 12);
        // Checking the offset first keeps `ico.size() - offset` from wrapping, and the subtraction
        // avoids overflow in offset + bytes.
        if (bytes == 0 || offset > ico.size() || bytes > ico.size() - offset)
            continue;
        // A width byte of 0 stands for 256 pixels.
        const int width = entry[0] ? entry[0] : 256;
        const int bits = word(entry + 6);
        if (!best || better(width, bits, bestWidth, bestBits)) {
            best = entry;
            bestWidth = width;
            bestBits = bits;
        }
    }
    if (!best)
        return nullptr;
    return CreateIconFromResourceEx(const_cast<unsigned char*>(ico.data()) + dword(best + 12),
                                    dword(best + 8), TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
}

} // namespace IconFile
