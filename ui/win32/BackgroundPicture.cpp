/*
 * Decodes an RCDATA picture resource with WIC into a 32-bit top-down DIB section, clipped to
 * maxWidth x maxHeight, and wraps it in a pattern brush that repeats it. The constructor sets
 * m_bitmap, m_brush, m_pictureSize and m_tileSize only after every step has succeeded, so any
 * failure leaves isLoaded() false. paint and alignedBrush move the brush origin by the DC's offset
 * in the client area, so each child control's DC draws the same tiles in the same places.
 */
#include "ui/win32/BackgroundPicture.h"

#include <objbase.h>
#include <wincodec.h>

#include <algorithm>

namespace {

// Releases a COM interface when it goes out of scope.
template <typename T> struct ComPtr
{
    T* p = nullptr;
    ~ComPtr()
    {
        if (p)
            p->Release();
    }
    T* operator->() const { return p; }
    T** out() { return &p; }
};

// Gives a remainder in [0, period) for negative values too: wrapped(-70, 64) = ((-70 % 64) + 64) %
// 64 = (-6 + 64) % 64 = 58. A period of 0, with nothing loaded, gives 0.
int wrapped(int value, int period)
{
    return period > 0 ? ((value % period) + period) % period : 0;
}

} // namespace

BackgroundPicture::BackgroundPicture(HMODULE module, int resourceId, int maxWidth, int maxHeight)
{
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resourceId), RT_RCDATA);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    auto* bytes = loaded ? static_cast<BYTE*>(LockResource(loaded)) : nullptr;
    const DWORD size = found ? SizeofResource(module, found) : 0;
    // A missing, unloadable or empty resource leaves the object unloaded.
    if (!bytes || size == 0)
        return;

    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    UINT width = 0;
    UINT height = 0;
    // The || chain runs each step only if all the steps before it succeeded, so no ComPtr is used
    // while it is still null. Any failure, or a first frame of 0 x 0, returns, and the ComPtr
    // destructors release what was created.
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(factory.out()))) ||
        FAILED(factory->CreateStream(stream.out())) || FAILED(stream->InitializeFromMemory(bytes, size)) ||
        FAILED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                                decoder.out())) ||
        FAILED(decoder->GetFrame(0, frame.out())) || FAILED(frame->GetSize(&width, &height)) || width == 0 ||
        height == 0 || FAILED(factory->CreateFormatConverter(converter.out())) ||
        FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone, nullptr,
                                     0.0, WICBitmapPaletteTypeCustom)))
        return;

    // Only the top-left part is copied: a 3000 x 2000 picture with a 1920 x 1080 limit gives a
    // 1920 x 1080 tile, while a 400 x 300 picture stays whole.
    const int tileWidth = std::min(int(width), maxWidth);
    const int tileHeight = std::min(int(height), maxHeight);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = tileWidth;
    info.bmiHeader.biHeight = -tileHeight; // top-down rows, as WIC writes them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!bitmap)
        return;
    const WICRect region{0, 0, tileWidth, tileHeight};
    // At 32 bits per pixel the rows need no padding, so the whole buffer is stride * tileHeight
    // bytes.
    const UINT stride = UINT(tileWidth) * 4;
    if (FAILED(
            converter->CopyPixels(&region, stride, stride * UINT(tileHeight), static_cast<BYTE*>(pixels)))) {
        DeleteObject(bitmap);
        return;
    }
    // The bitmap is kept alongside the brush and is deleted only in the destructor.
    m_brush = CreatePatternBrush(bitmap);
    if (!m_brush) {
        DeleteObject(bitmap);
        return;
    }
    m_bitmap = bitmap;
    m_pictureSize = {LONG(width), LONG(height)};
    m_tileSize = {tileWidth, tileHeight};
}

BackgroundPicture::~BackgroundPicture()
{
    if (m_brush)
        DeleteObject(m_brush);
    if (m_bitmap)
        DeleteObject(m_bitmap);
}

HBRUSH BackgroundPicture::alignedBrush(HDC dc, POINT offset) const
{
    if (!m_brush)
        return nullptr;
    // The negated offset places the brush origin where the client area's (0, 0) falls in this DC,
    // wrapped into one tile. A control at x = 70 over 64-pixel tiles gets origin 58, and its x =
    // 58 (client x = 128) starts a tile.
    SetBrushOrgEx(dc, wrapped(-offset.x, m_tileSize.cx), wrapped(-offset.y, m_tileSize.cy), nullptr);
    return m_brush;
}

void BackgroundPicture::paint(HDC dc, const RECT& area, POINT offset) const
{
    HBRUSH brush = alignedBrush(dc, offset);
    // When nothing is loaded, the system window colour fills the area, so the area is painted
    // either way.
    FillRect(dc, &area, brush ? brush : GetSysColorBrush(COLOR_WINDOW));
}
