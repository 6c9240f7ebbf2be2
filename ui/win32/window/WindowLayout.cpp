/*
 * Keeps a fixed table of control rectangles defined at 96 DPI. setDpi picks the DPI, message font
 * and list item height that place and applyTo then use. place scales a rectangle by its edges;
 * applyTo moves each control found in the window there and sets its font. outerSize converts a
 * window's outer size between DPIs.
 */
#include "ui/win32/window/WindowLayout.h"

#include "ui/win32/window/DisplayScale.h"

namespace {

struct Placement
{
    ControlId id;
    // Width and height are stored in right and bottom; place turns them into edges before scaling.
    RECT rect; // left, top, width, height at 96 DPI
};

constexpr Placement Placements[] = {
    {ID_BUTTON3_OPEN, {40, 16, 53, 32}},         {ID_BUTTON1_EXIT, {136, 16, 53, 32}},
    {ID_BUTTON5_TRAY, {232, 32, 48, 40}},        {ID_BUTTON2_PLAY, {40, 56, 53, 32}},
    {ID_BUTTON4_STOP, {136, 56, 53, 32}},        {ID_SLIDER1_POSITION, {16, 96, 216, 32}},
    {ID_LISTBOX1_PLAYLIST, {24, 144, 208, 168}}, {ID_BUTTON6_DELETE, {240, 176, 56, 32}},
    {ID_BUTTON7_CLEAR, {240, 246, 56, 40}},      {ID_LABEL1_CREDIT, {176, 322, 120, 17}},
};

HFONT createMessageFont(UINT dpi)
{
    LOGFONTW font{};
    // A failed lookup or creation gives null, and applyTo then leaves the controls' fonts as they
    // are.
    return DisplayScale::messageFont(dpi, font) ? CreateFontIndirectW(&font) : nullptr;
}

// The height a list box gives its items in `font`: the font's line height.
int lineHeight(HFONT font)
{
    HDC screen = GetDC(nullptr);
    if (!screen)
        return 0;
    // A null font is measured as the stock DEFAULT_GUI_FONT.
    HGDIOBJ previous =
        SelectObject(screen, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics{};
    const bool measured = GetTextMetricsW(screen, &metrics);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    return measured ? int(metrics.tmHeight) : 0;
}

} // namespace

WindowLayout::~WindowLayout()
{
    if (m_font)
        DeleteObject(m_font);
}

void WindowLayout::setDpi(UINT dpi)
{
    // A null font from an earlier failure makes the same DPI try again.
    if (dpi == m_dpi && m_font)
        return;
    HFONT font = createMessageFont(dpi);
    if (m_font)
        DeleteObject(m_font);
    m_font = font;
    m_dpi = dpi;
    // At 96 DPI the height stays 0, and applyTo leaves the list's own.
    m_itemHeight = 0;
    if (dpi != DisplayScale::BaseDpi) {
        // The item height of the font at 96 DPI, scaled: the list's own for this font may differ by a
        // pixel of rounding, and the items then would not line up with the list's scaled height.
        HFONT base = createMessageFont(DisplayScale::BaseDpi);
        // For example, a line height of 16 at 96 DPI becomes 24 at 144 DPI.
        m_itemHeight = DisplayScale::scaled(lineHeight(base), dpi);
        if (base)
            DeleteObject(base);
    }
}

RECT WindowLayout::place(ControlId id) const
{
    for (const Placement& placement : Placements) {
        if (placement.id != id)
            continue;
        const RECT& r = placement.rect;
        // Edges are scaled rather than sizes so controls that meet at 96 DPI still meet after
        // rounding. The open button's 40, 16, 53, 32 at 192 DPI gives edges 80, 32, 186, 96, so
        // width 106 and height 64.
        const RECT edges =
            DisplayScale::scaled(RECT{r.left, r.top, r.left + r.right, r.top + r.bottom}, m_dpi);
        return {edges.left, edges.top, edges.right - edges.left, edges.bottom - edges.top};
    }
    // An id not in the table gives an empty rectangle.
    return {0, 0, 0, 0};
}

void WindowLayout::applyTo(HWND window) const
{
    for (const Placement& placement : Placements) {
        HWND control = GetDlgItem(window, placement.id);
        if (!control)
            continue;
        const RECT rect = place(placement.id);
        // right and bottom hold width and height here, as SetWindowPos takes them.
        SetWindowPos(control, nullptr, rect.left, rect.top, rect.right, rect.bottom,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (m_font)
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), TRUE);
        if (placement.id == ID_LISTBOX1_PLAYLIST && m_itemHeight > 0)
            SendMessageW(control, LB_SETITEMHEIGHT, 0, m_itemHeight);
    }
}

SIZE WindowLayout::outerSize(SIZE outerAtBase, DWORD style, DWORD extendedStyle, UINT dpi)
{
    const RECT none{0, 0, 0, 0};
    // The frame around an empty rectangle is the frame's own thickness. If an outer 320 by 400 has
    // a 96 DPI frame 16 wide and 59 tall, the client is 304 by 341, which is scaled and then
    // wrapped in the target DPI's frame.
    const RECT baseFrame = DisplayScale::frameAround(none, style, extendedStyle, true, DisplayScale::BaseDpi);
    const RECT frame = DisplayScale::frameAround(none, style, extendedStyle, true, dpi);
    const int clientWidth = outerAtBase.cx - (baseFrame.right - baseFrame.left);
    const int clientHeight = outerAtBase.cy - (baseFrame.bottom - baseFrame.top);
    return {DisplayScale::scaled(clientWidth, dpi) + (frame.right - frame.left),
            DisplayScale::scaled(clientHeight, dpi) + (frame.bottom - frame.top)};
}
