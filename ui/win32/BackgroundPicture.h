#pragma once

#include "ui/win32/WindowsApi.h"

// The window's background: a JPEG from the program's resources, decoded with the system's codec (WIC),
// drawn unscaled from the client area's top-left corner and repeated to fill it. Only the top-left part
// that a client area of at most maxWidth x maxHeight can show is kept; when the picture is smaller than
// that, the whole of it is kept and repeats.
class BackgroundPicture
{
public:
    BackgroundPicture(HMODULE module, int resourceId, int maxWidth, int maxHeight);
    ~BackgroundPicture();
    BackgroundPicture(const BackgroundPicture&) = delete;
    BackgroundPicture& operator=(const BackgroundPicture&) = delete;

    bool isLoaded() const { return m_brush != nullptr; }
    // The picture's own size, 0 x 0 when it could not be decoded.
    SIZE pictureSize() const { return m_pictureSize; }
    // Paints `area` of a DC whose origin lies at `offset` in the client area (a child control's top-left
    // for the control's own DC), so that the picture lines up with the client area's.
    void paint(HDC dc, const RECT& area, POINT offset = {0, 0}) const;
    // The picture as a brush aligned for a DC whose origin lies at `offset`; nullptr when not loaded.
    HBRUSH alignedBrush(HDC dc, POINT offset) const;

private:
    HBITMAP m_bitmap = nullptr;
    HBRUSH m_brush = nullptr;
    SIZE m_pictureSize{0, 0};
    SIZE m_tileSize{0, 0};
};
