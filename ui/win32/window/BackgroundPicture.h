#pragma once

#include "ui/win32/WindowsApi.h"

#include <vector>

// The window's background: a 24-bit bitmap from the program's resources (the picture's top-left corner, as
// large as the window at 96 DPI, cut at build time), drawn from the client area's top-left corner and
// repeated when the client area is larger. At another DPI it is drawn scaled by DPI/96, smoothed
// (bilinear), so that it fills the scaled client area as it fills the window at 96 DPI.
class BackgroundPicture
{
public:
    BackgroundPicture(HMODULE module, int resourceId);
    ~BackgroundPicture();
    BackgroundPicture(const BackgroundPicture&) = delete;
    BackgroundPicture& operator=(const BackgroundPicture&) = delete;

    bool isLoaded() const { return m_header != nullptr; }
    // Scales the picture for `dpi`; at 96 DPI it is the resource's own.
    void setDpi(UINT dpi);
    // The size drawn, 0 x 0 when the resource is missing or not a 24-bit bitmap.
    SIZE pictureSize() const { return m_pictureSize; }
    // Paints `area` of a DC whose origin lies at `offset` in the client area (a child control's top-left
    // for the control's own DC), so that the picture lines up with the client area's; the window's colour
    // when not loaded.
    void paint(HDC dc, const RECT& area, POINT offset = {0, 0}) const;
    // A brush of the picture's part that lies under `place` (in client coordinates), for the DC of the
    // control at that place, whose origin is the control's top-left; nullptr when not loaded. Made once
    // for each place and kept.
    HBRUSH brushFor(HDC dc, const RECT& place) const;

private:
    struct PlacedBrush
    {
        RECT place;
        HBRUSH brush;
    };

    void usePicture(const BITMAPINFOHEADER* header, const BYTE* rows);
    void releaseBrushes();

    // The resource's bitmap, in the module's resources, which live as long as the program.
    const BITMAPINFOHEADER* m_resource = nullptr;
    const BYTE* m_resourceRows = nullptr;
    UINT m_dpi = 96;
    // The picture scaled for m_dpi: a header and its rows; empty at 96 DPI.
    std::vector<BYTE> m_scaled;
    // The picture drawn: the resource's, or the scaled one.
    const BITMAPINFOHEADER* m_header = nullptr;
    const BYTE* m_rows = nullptr;
    SIZE_T m_stride = 0;
    SIZE m_pictureSize{0, 0};
    mutable std::vector<PlacedBrush> m_brushes;
};
