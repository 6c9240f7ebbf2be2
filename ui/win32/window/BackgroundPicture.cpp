#include "ui/win32/window/BackgroundPicture.h"

#include "ui/win32/window/DisplayScale.h"

#include <algorithm>
#include <cstring>

namespace {

int wrapped(int value, int period)
{
    return period > 0 ? ((value % period) + period) % period : 0;
}

} // namespace

BackgroundPicture::BackgroundPicture(HMODULE module, int resourceId)
{
    // A bitmap resource is a packed DIB: the header, the colour table if any, then the rows, bottom-up.
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resourceId), RT_BITMAP);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const auto* header = loaded ? static_cast<const BITMAPINFOHEADER*>(LockResource(loaded)) : nullptr;
    const DWORD size = found ? SizeofResource(module, found) : 0;
    if (!header || size < sizeof(BITMAPINFOHEADER) || header->biSize < sizeof(BITMAPINFOHEADER) ||
        header->biCompression != BI_RGB || header->biBitCount != 24 || header->biWidth <= 0 ||
        header->biHeight <= 0 || header->biClrUsed > 256)
        return;
    const SIZE_T stride = (SIZE_T(header->biWidth) * 3 + 3) / 4 * 4;
    const SIZE_T rowsAt = header->biSize + SIZE_T(header->biClrUsed) * sizeof(RGBQUAD);
    if (rowsAt + stride * SIZE_T(header->biHeight) > size)
        return;
    m_resource = header;
    m_resourceRows = reinterpret_cast<const BYTE*>(header) + rowsAt;
    usePicture(m_resource, m_resourceRows);
}

BackgroundPicture::~BackgroundPicture()
{
    releaseBrushes();
}

void BackgroundPicture::usePicture(const BITMAPINFOHEADER* header, const BYTE* rows)
{
    m_header = header;
    m_rows = rows;
    m_stride = (SIZE_T(header->biWidth) * 3 + 3) / 4 * 4;
    m_pictureSize = {header->biWidth, header->biHeight};
}

void BackgroundPicture::releaseBrushes()
{
    for (const PlacedBrush& placed : m_brushes)
        DeleteObject(placed.brush);
    m_brushes.clear();
}

void BackgroundPicture::setDpi(UINT dpi)
{
    if (!m_resource || dpi == m_dpi)
        return;
    m_dpi = dpi;
    releaseBrushes();
    std::vector<BYTE>().swap(m_scaled);
    if (dpi == DisplayScale::BaseDpi) {
        usePicture(m_resource, m_resourceRows);
        return;
    }
    const int sourceWidth = m_resource->biWidth;
    const int sourceHeight = m_resource->biHeight;
    const SIZE_T sourceStride = (SIZE_T(sourceWidth) * 3 + 3) / 4 * 4;
    const int width = std::max(1, DisplayScale::scaled(sourceWidth, dpi));
    const int height = std::max(1, DisplayScale::scaled(sourceHeight, dpi));
    const SIZE_T stride = (SIZE_T(width) * 3 + 3) / 4 * 4;
    m_scaled.assign(sizeof(BITMAPINFOHEADER) + stride * SIZE_T(height), 0);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    std::memcpy(m_scaled.data(), &header, sizeof(header));
    BYTE* rows = m_scaled.data() + sizeof(BITMAPINFOHEADER);
    // Bilinear: each pixel's centre mapped back into the picture, from the four pixels around it. Rows are
    // bottom-up in both, which the mapping does not mind.
    for (int y = 0; y < height; ++y) {
        const double sy = std::clamp((y + 0.5) * sourceHeight / height - 0.5, 0.0, double(sourceHeight - 1));
        const int y0 = int(sy);
        const int y1 = std::min(y0 + 1, sourceHeight - 1);
        const double fy = sy - y0;
        const BYTE* row0 = m_resourceRows + sourceStride * SIZE_T(y0);
        const BYTE* row1 = m_resourceRows + sourceStride * SIZE_T(y1);
        BYTE* target = rows + stride * SIZE_T(y);
        for (int x = 0; x < width; ++x) {
            const double sx = std::clamp((x + 0.5) * sourceWidth / width - 0.5, 0.0, double(sourceWidth - 1));
            const int x0 = int(sx);
            const int x1 = std::min(x0 + 1, sourceWidth - 1);
            const double fx = sx - x0;
            for (int c = 0; c < 3; ++c) {
                const double top = row0[3 * x0 + c] * (1 - fx) + row0[3 * x1 + c] * fx;
                const double bottom = row1[3 * x0 + c] * (1 - fx) + row1[3 * x1 + c] * fx;
                target[3 * x + c] = BYTE(top * (1 - fy) + bottom * fy + 0.5);
            }
        }
    }
    usePicture(reinterpret_cast<const BITMAPINFOHEADER*>(m_scaled.data()), rows);
}

void BackgroundPicture::paint(HDC dc, const RECT& area, POINT offset) const
{
    if (!m_header) {
        FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
        return;
    }
    // The picture, drawn from the resource as it lies there at each place it repeats, clipped to the area.
    // A device pixel d shows the picture's pixel d + offset: where the DC's logical origin lies on the
    // device counts too (a DC moved to a control's place by its viewport origin). Drawn in bands of rows:
    // Wine converts the pixels for the window a band at a time, and its heap keeps as much as the largest
    // conversion took.
    POINT origin{0, 0};
    LPtoDP(dc, &origin, 1);
    const int width = m_pictureSize.cx;
    const int height = m_pictureSize.cy;
    const int firstX = area.left - wrapped(area.left + origin.x + offset.x, width);
    const int firstY = area.top - wrapped(area.top + origin.y + offset.y, height);
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    const auto* info = reinterpret_cast<const BITMAPINFO*>(m_header);
    constexpr int Band = 32;
    for (int y = firstY; y < area.bottom; y += height)
        for (int x = firstX; x < area.right; x += width)
            for (int start = 0; start < height; start += Band)
                SetDIBitsToDevice(dc, x, y, DWORD(width), DWORD(height), 0, 0, UINT(start),
                                  UINT(std::min(Band, height - start)), m_rows + m_stride * SIZE_T(start),
                                  info, DIB_RGB_COLORS);
    RestoreDC(dc, saved);
}

HBRUSH BackgroundPicture::brushFor(HDC dc, const RECT& place) const
{
    if (!m_header || place.right <= place.left || place.bottom <= place.top)
        return nullptr;
    SetBrushOrgEx(dc, 0, 0, nullptr);
    for (const PlacedBrush& placed : m_brushes)
        if (EqualRect(&placed.place, &place))
            return placed.brush;

    // The part under the place, as a 32-bit top-down DIB, the layout of the window's own pixels: Wine then
    // draws from the brush's pixels as they are instead of converting them anew for each DC that uses it.
    // The copy lives in memory of its own, returned as soon as the brush has taken its copy.
    const int width = place.right - place.left;
    const int height = place.bottom - place.top;
    const SIZE_T bytes = sizeof(BITMAPINFOHEADER) + SIZE_T(width) * SIZE_T(height) * 4;
    void* memory = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!memory)
        return nullptr;
    auto* info = static_cast<BITMAPINFOHEADER*>(memory);
    info->biSize = sizeof(BITMAPINFOHEADER);
    info->biWidth = width;
    info->biHeight = -height;
    info->biPlanes = 1;
    info->biBitCount = 32;
    info->biCompression = BI_RGB;
    auto* pixels = reinterpret_cast<DWORD*>(info + 1);
    for (int y = 0; y < height; ++y) {
        const int row = m_pictureSize.cy - 1 - wrapped(place.top + y, m_pictureSize.cy);
        const BYTE* source = m_rows + m_stride * SIZE_T(row);
        DWORD* target = pixels + SIZE_T(y) * SIZE_T(width);
        for (int x = 0; x < width; ++x) {
            const BYTE* pixel = source + 3 * wrapped(place.left + x, m_pictureSize.cx);
            target[x] = DWORD(pixel[0]) | DWORD(pixel[1]) << 8 | DWORD(pixel[2]) << 16;
        }
    }
    HBRUSH brush = CreateDIBPatternBrushPt(info, DIB_RGB_COLORS);
    VirtualFree(memory, 0, MEM_RELEASE);
    if (brush)
        m_brushes.push_back({place, brush});
    return brush;
}
