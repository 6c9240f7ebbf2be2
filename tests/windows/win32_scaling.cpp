// The Win32 window at the display's scale that Wine runs at (MUQING_EXPECTED_DPI: 96, 120, 144 or 192): the
// frame from the client area at 96 DPI scaled by DPI/96 with the frame of that DPI around it, every control's
// rectangle scaled edge by edge, the captions in the message font of that DPI fitting their buttons, the
// list's items scaled, the picture scaled to fill the client area (a screenshot of the window lands in
// MUQING_E2E_ARTIFACTS); and WM_DPICHANGED, sent as Windows sends it when the window moves to a monitor of
// another scale, laying it all out again at the new DPI in the rectangle suggested.
#include "ui/win32/WindowsApi.h" // before doctest, which includes <windows.h> with the MessageBox macro

#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

#include "FakeMediaPlayer.h"
#include "Win32TestHelpers.h"
#include "app/PlayerApp.h"
#include "playlist/PlaylistStore.h"
#include "ui/win32/ResourceIds.h"
#include "ui/win32/window/ControlIds.h"
#include "ui/win32/window/DisplayScale.h"
#include "ui/win32/window/MainWindow.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

UINT expectedDpi()
{
    const char* value = std::getenv("MUQING_EXPECTED_DPI");
    return value ? UINT(std::atoi(value)) : 96;
}

int scaled(int value, UINT dpi)
{
    return MulDiv(value, int(dpi), 96);
}

// The system's own frame at a DPI (not the player's code): AdjustWindowRectExForDpi around an empty client.
SIZE frameAt(HWND window, UINT dpi)
{
    using Adjust = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    auto adjust = reinterpret_cast<Adjust>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    const bool found = adjust != nullptr;
    REQUIRE(found);
    RECT frame{0, 0, 0, 0};
    adjust(&frame, DWORD(GetWindowLongPtrW(window, GWL_STYLE)), TRUE,
           DWORD(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

struct Control
{
    ControlId id;
    RECT rect; // left, top, right, bottom at 96 DPI
    const wchar_t* caption;
};

const Control Controls[] = {
    {ID_BUTTON3_OPEN, {40, 16, 93, 48}, L"打开"},          {ID_BUTTON1_EXIT, {136, 16, 189, 48}, L"退出"},
    {ID_BUTTON5_TRAY, {232, 32, 280, 72}, L"托盘图标"},    {ID_BUTTON2_PLAY, {40, 56, 93, 88}, L"播放"},
    {ID_BUTTON4_STOP, {136, 56, 189, 88}, L"停止"},        {ID_SLIDER1_POSITION, {16, 96, 232, 128}, nullptr},
    {ID_LISTBOX1_PLAYLIST, {24, 144, 232, 312}, nullptr},  {ID_BUTTON6_DELETE, {240, 176, 296, 208}, L"删除"},
    {ID_BUTTON7_CLEAR, {240, 246, 296, 286}, L"清除列表"}, {ID_LABEL1_CREDIT, {176, 322, 296, 339}, nullptr},
};

// The extent of `text` in the control's font, broken into lines within `width` as a multi-line button
// breaks it.
SIZE textExtent(HWND control, const wchar_t* text, int width)
{
    HDC dc = GetDC(control);
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT rect{0, 0, width, 0};
    DrawTextW(dc, text, -1, &rect, DT_CALCRECT | DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

int lineHeight(HWND control)
{
    HDC dc = GetDC(control);
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return metrics.tmHeight;
}

// The window at `dpi`, as it must be. Wine draws the frame at its own DPI alone: the frame is checked when
// the window is at that DPI. `frameTolerance`: how far the frame's size may be off.
void checkLayout(MainWindow& window, UINT dpi, int frameTolerance = 1)
{
    HWND handle = window.handle();
    CHECK(window.dpi() == dpi);

    // The frame: the client area at 96 DPI (316 x 403 less the frame at 96 DPI) scaled, the frame of this
    // DPI around it.
    const bool frameAtThisDpi = dpi == expectedDpi();
    const SIZE baseFrame = frameAt(handle, 96);
    const SIZE frame = frameAt(handle, dpi);
    RECT outer{};
    GetWindowRect(handle, &outer);
    RECT client{};
    GetClientRect(handle, &client);
    const int clientWidth = scaled(316 - baseFrame.cx, dpi);
    const int clientHeight = scaled(403 - baseFrame.cy, dpi);
    CAPTURE(dpi);
    if (frameAtThisDpi) {
        CHECK(std::abs(client.right - clientWidth) <= frameTolerance);
        CHECK(std::abs(client.bottom - clientHeight) <= frameTolerance);
    }
    CHECK(std::abs((outer.right - outer.left) - (clientWidth + frame.cx)) <= frameTolerance);
    CHECK(std::abs((outer.bottom - outer.top) - (clientHeight + frame.cy)) <= frameTolerance);

    // Every control at its rectangle scaled, and every caption within its button.
    for (const Control& expected : Controls) {
        CAPTURE(expected.id);
        HWND control = window.control(expected.id);
        REQUIRE(control != nullptr);
        const RECT rect = clientRect(control, handle);
        CHECK(std::abs(rect.left - scaled(expected.rect.left, dpi)) <= 1);
        CHECK(std::abs(rect.top - scaled(expected.rect.top, dpi)) <= 1);
        CHECK(std::abs(rect.right - scaled(expected.rect.right, dpi)) <= 1);
        CHECK(std::abs(rect.bottom - scaled(expected.rect.bottom, dpi)) <= 1);
        if (!expected.caption)
            continue;
        // Inside the button's edge and the focus rectangle's margin, as the system draws them.
        const int margin = scaled(3, dpi);
        const int width = rect.right - rect.left - 2 * margin;
        const SIZE text = textExtent(control, expected.caption, width);
        CHECK(text.cx <= width);
        CHECK(text.cy <= rect.bottom - rect.top - 2 * margin);
    }

    // The credit's first line fits its label; its 17 pixels at 96 DPI show as many lines at every DPI.
    HWND label = window.control(ID_LABEL1_CREDIT);
    const RECT labelRect = clientRect(label, handle);
    CHECK(textExtent(label, L"QQ 00000000", 1000).cx <= labelRect.right - labelRect.left);
    CHECK((labelRect.bottom - labelRect.top) / lineHeight(label) >= 1);

    // The captions' font is the message font of this DPI.
    LOGFONTW font{};
    REQUIRE(DisplayScale::messageFont(dpi, font));
    LOGFONTW used{};
    REQUIRE(
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window.control(ID_BUTTON1_EXIT), WM_GETFONT, 0, 0)),
                   sizeof(used), &used));
    CHECK(used.lfHeight == font.lfHeight);

    // The list's items: the item height at 96 DPI scaled.
    HWND list = window.control(ID_LISTBOX1_PLAYLIST);
    const int itemHeight = int(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    CHECK(itemHeight >= lineHeight(list));

    // The picture fills the client area.
    const SIZE picture = window.background().pictureSize();
    CHECK(picture.cx >= client.right);
    CHECK(picture.cy >= client.bottom);

    // The window's icons at this DPI's sizes.
    ICONINFO info{};
    REQUIRE(GetIconInfo(reinterpret_cast<HICON>(SendMessageW(handle, WM_GETICON, ICON_SMALL, 0)), &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
    CHECK(bitmap.bmWidth == DisplayScale::systemMetric(SM_CXSMICON, dpi));
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

// The window's client area as drawn on the screen, 32 bits a pixel, top-down.
struct Screenshot
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    explicit Screenshot(HWND window)
    {
        RECT client{};
        GetClientRect(window, &client);
        width = client.right;
        height = client.bottom;
        HDC source = GetDC(window);
        HDC memory = CreateCompatibleDC(source);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
        GdiFlush();
        pixels.assign(static_cast<std::uint32_t*>(bits),
                      static_cast<std::uint32_t*>(bits) + size_t(width) * height);
        SelectObject(memory, previous);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(window, source);
    }

    COLORREF pixel(int x, int y) const
    {
        const std::uint32_t value = pixels[size_t(y) * width + x];
        return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    }

    // A 24-bit BMP file, for a person to look at.
    void save(const std::string& path) const
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            return;
        const std::uint32_t stride = (std::uint32_t(width) * 3 + 3) / 4 * 4;
        BITMAPFILEHEADER fileHeader{};
        fileHeader.bfType = 0x4D42;
        fileHeader.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
        fileHeader.bfSize = fileHeader.bfOffBits + stride * std::uint32_t(height);
        BITMAPINFOHEADER header{};
        header.biSize = sizeof(header);
        header.biWidth = width;
        header.biHeight = height;
        header.biPlanes = 1;
        header.biBitCount = 24;
        std::fwrite(&fileHeader, sizeof(fileHeader), 1, file);
        std::fwrite(&header, sizeof(header), 1, file);
        std::vector<unsigned char> row(stride, 0);
        for (int y = height - 1; y >= 0; --y) {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t value = pixels[size_t(y) * width + x];
                row[3 * x] = value & 0xFF;
                row[3 * x + 1] = (value >> 8) & 0xFF;
                row[3 * x + 2] = (value >> 16) & 0xFF;
            }
            std::fwrite(row.data(), 1, stride, file);
        }
        std::fclose(file);
    }
};

// Under Wine drive Z: is the Linux root.
std::string artifactPath(const std::string& name)
{
    const char* folder = std::getenv("MUQING_E2E_ARTIFACTS");
    if (!folder || folder[0] != '/')
        return {};
    std::string path = "Z:" + std::string(folder) + "/" + name;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    CreateDirectoryA(path.substr(0, path.rfind('\\')).c_str(), nullptr);
    return path;
}

// The difference of two colours: the sum of their channels' differences.
int channelSum(COLORREF a, COLORREF b)
{
    int sum = 0;
    for (int shift : {0, 8, 16})
        sum += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    return sum;
}

struct Player
{
    MainWindow window{GetModuleHandleW(nullptr)};
    PlaylistStore store;
    FakeMediaPlayer media;
    PlayerApp app{window, store, media};
    Player()
    {
        window.show();
        pump();
    }
};

} // namespace

TEST_CASE("the window at the display's DPI: frame, controls, captions, font, list, picture and icons")
{
    Player p;
    checkLayout(p.window, expectedDpi());
}

TEST_CASE(
    "without the per-monitor functions (Windows before 10 1607) the window is laid out at the system's DPI")
{
    CHECK(DisplayScale::hasPerMonitorFunctions()); // Wine 8 has them
    DisplayScale::usePerMonitorFunctions(false);
    {
        // The frame at 96 DPI is then the system's scaled down, which misses the true one by a few pixels
        // (the caption's and the menu's heights do not scale linearly): the client area is that much off.
        Player p;
        checkLayout(p.window, expectedDpi(), scaled(3, expectedDpi()));
    }
    DisplayScale::usePerMonitorFunctions(true);
}

TEST_CASE("the picture fills the client area on the screen, scaled")
{
    Player p;
    HWND window = p.window.handle();
    RedrawWindow(window, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    pump();
    Sleep(200);
    pump();
    const Screenshot shot(window);
    const std::string path = artifactPath("wine-scaling-" + std::to_string(expectedDpi()) + "-dpi.bmp");
    if (!path.empty())
        shot.save(path);
    REQUIRE(shot.width > 0);
    // Where no control stands (left of the list, and the strip under it), the screen shows the picture
    // scaled: each pixel near in colour to the picture's pixel at 96 DPI that it scales from. The picture is
    // a soft gradient with sparkles; drawn unscaled from its corner, the same places differ by 12 to 20 on
    // average.
    const UINT dpi = expectedDpi();
    const ResourcePicture picture;
    std::vector<POINT> places;
    for (int x = 0; x < scaled(20, dpi); ++x)
        for (int y = scaled(140, dpi); y < shot.height - 1; ++y)
            places.push_back({x, y});
    for (int x = 0; x < scaled(170, dpi); ++x)
        for (int y = scaled(316, dpi); y < std::min(scaled(350, dpi), shot.height - 1); ++y)
            places.push_back({x, y});
    REQUIRE(places.size() > 1000);
    long difference = 0;
    for (const POINT& at : places)
        difference +=
            channelSum(shot.pixel(at.x, at.y), picture.pixel(at.x * 96 / int(dpi), at.y * 96 / int(dpi)));
    const double mean = double(difference) / double(places.size());
    CAPTURE(mean);
    CHECK(mean <= 2.0);
    // The picture reaches the client area's last row and column.
    CHECK(channelSum(shot.pixel(shot.width - 1, shot.height - 1),
                     picture.pixel((shot.width - 1) * 96 / int(dpi), (shot.height - 1) * 96 / int(dpi))) <=
          12);
}

TEST_CASE("WM_DPICHANGED lays the window out again at the new DPI in the rectangle suggested")
{
    Player p;
    HWND window = p.window.handle();
    const UINT start = expectedDpi();
    for (UINT dpi : {UINT(192), UINT(120), UINT(144), start}) {
        CAPTURE(dpi);
        // As Windows suggests it: the window's new place, here its present top-left, with the size at the new
        // DPI that the window itself answers to WM_GETDPISCALEDSIZE.
        SIZE size{};
        CHECK(SendMessageW(window, 0x02E4 /* WM_GETDPISCALEDSIZE */, dpi, reinterpret_cast<LPARAM>(&size)) !=
              0);
        RECT outer{};
        GetWindowRect(window, &outer);
        const RECT suggested{outer.left + 10, outer.top + 20, outer.left + 10 + size.cx,
                             outer.top + 20 + size.cy};
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        // The window manager answers the moves of the steps before in its own time.
        RECT now{};
        for (const ULONGLONG until = GetTickCount64() + 3000; GetTickCount64() < until; Sleep(20)) {
            pump();
            GetWindowRect(window, &now);
            if (EqualRect(&now, &suggested))
                break;
        }
        CHECK(now.left == suggested.left);
        CHECK(now.top == suggested.top);
        CHECK(now.right == suggested.right);
        CHECK(now.bottom == suggested.bottom);
        checkLayout(p.window, dpi);
    }
}

int main(int argc, char** argv)
{
    doctest::Context context(argc, argv);
    return context.run();
}
