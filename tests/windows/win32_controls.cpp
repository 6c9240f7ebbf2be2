// The Win32 shell under Wine: the window as defined, and the rules the handlers rely on, on the real
// controls. What the program writes raises no event; the user's click, key and drag raise one; a right click
// changes nothing. Input is posted to the controls as the system delivers it (WM_LBUTTONDOWN/UP,
// WM_MOUSEMOVE, WM_KEYDOWN/UP) and the thread's queue is pumped, as the message loop does.
#include "ui/win32/WindowsApi.h" // before doctest, which includes <windows.h> with the MessageBox macro

#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

#include "FakeMediaPlayer.h"
#include "Win32TestHelpers.h"
#include "app/PlayerApp.h"
#include "playlist/PlaylistStore.h"
#include "ui/win32/ResourceIds.h"
#include "ui/win32/Utf16.h"
#include "ui/win32/desktop/Win32SleepInhibitor.h"
#include "ui/win32/desktop/Win32TrayIcon.h"
#include "ui/win32/window/ControlIds.h"
#include "ui/win32/window/IconFile.h"
#include "ui/win32/window/MainWindow.h"
#include "ui/win32/window/Win32FileDialog.h"

#include <commctrl.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Packs a point as mouse messages carry it: x in the low word, y in the high word, in the
// receiving control's client coordinates.
LPARAM at(POINT point)
{
    return MAKELPARAM(point.x, point.y);
}

// Integer midpoint: {40, 16, 93, 48} gives {66, 32}.
POINT centre(const RECT& rect)
{
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// Posts the press and the release to the control itself, the release without MK_LBUTTON because
// the button is up by then, and pumps so that both are handled before this returns.
void leftClick(HWND control, POINT point)
{
    PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at(point));
    PostMessageW(control, WM_LBUTTONUP, 0, at(point));
    pump();
}

// The same press and release as leftClick, with the right button.
void rightClick(HWND control, POINT point)
{
    PostMessageW(control, WM_RBUTTONDOWN, MK_RBUTTON, at(point));
    PostMessageW(control, WM_RBUTTONUP, 0, at(point));
    pump();
}

// The key-down's lParam gives a repeat count of 1; the key-up's also sets the previous-state and
// transition bits, as a real release carries them.
void pressKey(HWND control, UINT key)
{
    PostMessageW(control, WM_KEYDOWN, key, 1);
    PostMessageW(control, WM_KEYUP, key, LPARAM(0xC0000001));
    pump();
}

// Text longer than 255 characters comes back cut off.
std::wstring windowText(HWND window)
{
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

// Class names longer than 63 characters come back cut off.
std::wstring className(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::string utf8(const std::wstring& text)
{
    return Utf16::toUtf8(text);
}

// A 32-bit memory DC to paint into and read back.
struct Canvas
{
    // The width is also the row length in pixels that pixel() indexes by.
    int width;
    int height;
    // Made in the member initialiser, so the DC exists before the constructor's body selects the
    // bitmap into it.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    const std::uint32_t* bits = nullptr;
    Canvas(int w, int h) : width(w), height(h)
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        // A negative height makes the DIB top-down, so row y starts at bits[y * width] with no
        // flipping.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        // 32 bits per pixel in BI_RGB: each pixel is 0x00RRGGBB in memory, which pixel() turns
        // into a COLORREF.
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* memory = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        REQUIRE(bitmap != nullptr);
        bits = static_cast<const std::uint32_t*>(memory);
        // The DC's first bitmap is kept so the destructor can put it back.
        previous = SelectObject(dc, bitmap);
    }
    // The bitmap is taken out of the DC before it is deleted, and the DC deleted last.
    ~Canvas()
    {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    COLORREF pixel(int x, int y) const
    {
        // Rows are exactly width pixels apart, since 32-bit rows need no padding to a 4-byte
        // boundary.
        const std::uint32_t value = bits[y * width + x];
        // Red and blue trade places: a DIB pixel holds red in bits 16 to 23, while RGB() puts red
        // in the low byte.
        return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    }
    // How many pixels differ from a client area tiled with `picture`, this canvas's top-left lying at
    // `origin` in it.
    int mismatches(const ResourcePicture& picture, POINT origin) const
    {
        // Batched GDI drawing must reach the bits before they are read.
        GdiFlush();
        int count = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                count += pixel(x, y) !=
                         picture.pixel((origin.x + x) % picture.width(), (origin.y + y) % picture.height());
        return count;
    }
};

struct ShownWindow
{
    // Created with this program's module, whose resources hold the window's bitmap, icons and
    // menu.
    MainWindow window{GetModuleHandleW(nullptr)};
    ShownWindow()
    {
        window.show();
        // Pumped so that the messages of showing are handled before the test looks at the window.
        pump();
    }
    HWND list() { return window.playlistBox().handle(); }
    HWND trackbar() { return window.positionSlider().handle(); }
};

// The list filled by the program, with the selection counted and read at the moment it is raised.
struct ListFixture : ShownWindow
{
    // The selection at each raise, in order, so a duplicate raise or a stale selection shows.
    std::vector<int> raised;
    ListFixture()
    {
        for (const char* item : {"1.一.mp3", "2.二.mp3", "3.三.mp3"})
            window.playlistBox().appendItem(item);
        // Connected after the items are appended and nothing is selected.
        window.playlistBox().selectedByUser.connect(
            [this] { raised.push_back(window.playlistBox().selection()); });
        // Anything the appends posted is handled now, before a test clears or reads raised.
        pump();
    }
    POINT itemCentre(int index)
    {
        RECT item{};
        // LB_GETITEMRECT gives the item in the list's client coordinates, the same coordinates the
        // posted mouse messages use.
        SendMessageW(list(), LB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&item));
        return centre(item);
    }
};

struct SliderFixture : ShownWindow
{
    int raised = 0;
    std::vector<int> positions;
    SliderFixture()
    {
        Win32Slider& slider = window.positionSlider();
        // The maximum comes first so that 50 lies inside the range when it is written.
        slider.setMaximumPosition(100);
        slider.setPosition(50);
        // Connected after the program's own writes; the position is read at the moment of each
        // raise.
        slider.positionChangedByUser.connect([this] {
            ++raised;
            positions.push_back(window.positionSlider().position());
        });
        pump();
    }
    RECT thumb()
    {
        RECT rect{};
        // The thumb in the trackbar's client coordinates, where the posted mouse messages land.
        SendMessageW(trackbar(), TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&rect));
        return rect;
    }
    RECT channel()
    {
        RECT rect{};
        // The channel in the same coordinates as the thumb; clicks between the two fall on the
        // channel beside the thumb.
        SendMessageW(trackbar(), TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&rect));
        return rect;
    }
};

} // namespace

TEST_CASE("the window: title, frame, outer size, centred on the work area, picture and icon")
{
    ShownWindow w;
    HWND window = w.window.handle();
    CHECK(utf8(windowText(window)) == "木青播放器V1.1");
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    // Caption, system menu and minimise box are all present.
    CHECK((style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX)) == (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
    // No sizing frame and no maximise box, so the window keeps its size.
    CHECK((style & (WS_THICKFRAME | WS_MAXIMIZEBOX)) == 0);

    RECT frame{};
    GetWindowRect(window, &frame);
    // The outer size, frame and caption included.
    CHECK(frame.right - frame.left == 316);
    CHECK(frame.bottom - frame.top == 403);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    // Compares the sums of the two edges, which are twice the centres, so no halving truncates; 1
    // allows for an odd difference of sizes.
    CHECK(std::abs((frame.left + frame.right) - (monitor.rcWork.left + monitor.rcWork.right)) <= 1);
    CHECK(std::abs((frame.top + frame.bottom) - (monitor.rcWork.top + monitor.rcWork.bottom)) <= 1);

    // Shrunk and set back, the frame must come back to exactly the same outer size.
    w.window.setOuterSize(200, 200);
    w.window.setOuterSize(316, 403);
    GetWindowRect(window, &frame);
    CHECK(frame.right - frame.left == 316);
    CHECK(frame.bottom - frame.top == 403);

    CHECK(w.window.background().isLoaded());
    // Both the small and the large icon are set on the window.
    CHECK(SendMessageW(window, WM_GETICON, ICON_SMALL, 0) != 0);
    CHECK(SendMessageW(window, WM_GETICON, ICON_BIG, 0) != 0);
}

TEST_CASE("the background: the picture's own pixels, unscaled from the client area's corner and repeated")
{
    ShownWindow w;
    const ResourcePicture picture;
    const BackgroundPicture& background = w.window.background();
    REQUIRE(background.isLoaded());
    // The picture's corner that a window of 316 x 403 can show, and no more.
    CHECK(picture.width() == 316);
    CHECK(picture.height() == 403);
    CHECK(background.pictureSize().cx == picture.width());
    CHECK(background.pictureSize().cy == picture.height());

    struct Place
    {
        std::string what;
        POINT origin; // where the painted DC's top-left lies in the client area
    };
    // Each origin is where the canvas's top-left lies in the client area; the last lies past both
    // edges of the picture, in its third copy across.
    const Place places[] = {
        {"the client area itself", {0, 0}},
        {"a DC at the 打开 button's place", {40, 16}},
        {"a DC at the list's place, past the picture's edges", {16, 136}},
        {"right of the picture, repeated", {316, 0}},
        {"below and right of the picture, repeated", {2 * 316 + 1, 403 + 7}},
    };
    for (const Place& place : places) {
        CAPTURE(place.what);
        // Larger than the picture in both directions, so every place also paints across its
        // repeat.
        Canvas canvas(400, 500);
        background.paint(canvas.dc, RECT{0, 0, canvas.width, canvas.height}, place.origin);
        CHECK(canvas.mismatches(picture, place.origin) == 0);
        // The picture has detail enough that one pixel off would show.
        CHECK(canvas.mismatches(picture, {place.origin.x + 1, place.origin.y}) > 0);
    }

    // A control's brush: the part under the control, also where the control reaches past the picture.
    for (const RECT& place : {RECT{16, 96, 232, 128}, RECT{300, 390, 340, 420}}) {
        CAPTURE(place.left);
        Canvas canvas(place.right - place.left, place.bottom - place.top);
        // The brush is asked for a control's place in the client area and must line up with the
        // picture there.
        HBRUSH brush = background.brushFor(canvas.dc, place);
        REQUIRE(brush != nullptr);
        // Asked again for the same place, the same brush comes back.
        CHECK(background.brushFor(canvas.dc, place) == brush);
        const RECT all{0, 0, canvas.width, canvas.height};
        FillRect(canvas.dc, &all, brush);
        // Filled from the canvas's own 0, 0, the brush must still show the picture from the
        // control's corner.
        CHECK(canvas.mismatches(picture, {place.left, place.top}) == 0);
    }

    // The window's own paths: its erased client area, the same through a DC moved to a button's place by
    // its viewport origin (as a themed button asks for what lies behind it), and the brush behind the
    // trackbar.
    RECT area{};
    GetClientRect(w.window.handle(), &area);
    Canvas client(area.right, area.bottom);
    // The window's erase handler, handed a plain DC, must paint the client area from its corner.
    SendMessageW(w.window.handle(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(client.dc), 0);
    CHECK(client.mismatches(picture, {0, 0}) == 0);
    Canvas button(53, 32);
    // With the viewport moved by -40, -16, logical 40, 16 lands on canvas pixel 0, 0; the handler
    // must paint in logical coordinates for the button's part to show there.
    SetViewportOrgEx(button.dc, -40, -16, nullptr);
    SendMessageW(w.window.handle(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(button.dc), 0);
    CHECK(button.mismatches(picture, {40, 16}) == 0);

    // The trackbar's place in the client area, which its background must match.
    const RECT trackbar = clientRect(w.trackbar(), w.window.handle());
    Canvas behind(trackbar.right - trackbar.left, trackbar.bottom - trackbar.top);
    // WM_CTLCOLORSTATIC is how the trackbar asks its parent for a background, and the window
    // answers with a brush.
    auto brush = reinterpret_cast<HBRUSH>(SendMessageW(w.window.handle(), WM_CTLCOLORSTATIC,
                                                       reinterpret_cast<WPARAM>(behind.dc),
                                                       reinterpret_cast<LPARAM>(w.trackbar())));
    REQUIRE(brush != nullptr);
    const RECT all{0, 0, behind.width, behind.height};
    FillRect(behind.dc, &all, brush);
    // Filled from the canvas's corner, the brush must show the picture from the trackbar's corner.
    CHECK(behind.mismatches(picture, {trackbar.left, trackbar.top}) == 0);
}

TEST_CASE("a background without its bitmap is the window colour and no brush")
{
    // An id under which the resources hold no bitmap, so nothing loads.
    BackgroundPicture missing(GetModuleHandleW(nullptr), IDB_BACKGROUND + 1000);
    CHECK_FALSE(missing.isLoaded());
    CHECK(missing.pictureSize().cx == 0);
    CHECK(missing.pictureSize().cy == 0);
    Canvas canvas(8, 8);
    // With nothing loaded, no brush is made.
    CHECK(missing.brushFor(canvas.dc, RECT{0, 0, 8, 8}) == nullptr);
    // The fallback paint fills with the system window colour.
    missing.paint(canvas.dc, RECT{0, 0, 8, 8});
    GdiFlush();
    CHECK(canvas.pixel(4, 4) == GetSysColor(COLOR_WINDOW));
}

TEST_CASE("every control at its rectangle with its caption, its class, its focus rule and the message font")
{
    ShownWindow w;
    HWND window = w.window.handle();
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    // The system's message font, which every control with text must use.
    REQUIRE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));

    struct Expected
    {
        ControlId id;
        const wchar_t* windowClass;
        // Expected in client coordinates, compared with the control's window rectangle mapped into
        // the client area.
        RECT rect; // left, top, right, bottom in the client area
        const char* caption;
        bool takesFocus;
    };
    const Expected controls[] = {
        {ID_BUTTON3_OPEN, L"Button", {40, 16, 93, 48}, "打开", true},
        {ID_BUTTON1_EXIT, L"Button", {136, 16, 189, 48}, "退出", true},
        {ID_BUTTON5_TRAY, L"Button", {232, 32, 280, 72}, "托盘图标", true},
        {ID_BUTTON2_PLAY, L"Button", {40, 56, 93, 88}, "播放", true},
        {ID_BUTTON4_STOP, L"Button", {136, 56, 189, 88}, "停止", true},
        {ID_SLIDER1_POSITION, TRACKBAR_CLASSW, {16, 96, 232, 128}, "", true},
        {ID_LISTBOX1_PLAYLIST, L"ListBox", {24, 144, 232, 312}, "", true},
        {ID_BUTTON6_DELETE, L"Button", {240, 176, 296, 208}, "删除", true},
        {ID_BUTTON7_CLEAR, L"Button", {240, 246, 296, 286}, "清除列表", true},
        {ID_LABEL1_CREDIT, L"Static", {176, 322, 296, 339}, "木青\r\nQQ 00000000", false},
    };
    for (const Expected& expected : controls) {
        CAPTURE(expected.id);
        HWND control = w.window.control(expected.id);
        REQUIRE(control != nullptr);
        // Compared without regard to case, since window class names are not case-sensitive.
        CHECK(_wcsicmp(className(control).c_str(), expected.windowClass) == 0);
        const RECT rect = clientRect(control, window);
        CHECK(rect.left == expected.rect.left);
        CHECK(rect.top == expected.rect.top);
        CHECK(rect.right == expected.rect.right);
        CHECK(rect.bottom == expected.rect.bottom);
        CHECK(utf8(windowText(control)) == expected.caption);
        CHECK(IsWindowVisible(control));
        // WS_TABSTOP decides whether the Tab key reaches the control, which the label must not be.
        CHECK(((GetWindowLongPtrW(control, GWL_STYLE) & WS_TABSTOP) != 0) == expected.takesFocus);
        if (expected.id == ID_SLIDER1_POSITION)
            continue; // a trackbar writes no text and keeps no font
        LOGFONTW font{};
        REQUIRE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof(font),
                           &font));
        // The face name and the height both match the system's message font.
        CHECK(std::wstring(font.lfFaceName) == metrics.lfMessageFont.lfFaceName);
        CHECK(font.lfHeight == metrics.lfMessageFont.lfHeight);
    }
    const LONG_PTR buttonStyle = GetWindowLongPtrW(w.window.control(ID_BUTTON1_EXIT), GWL_STYLE);
    // A plain push button: a default push button would take Enter.
    CHECK((buttonStyle & BS_TYPEMASK) == BS_PUSHBUTTON); // no default button
    const LONG_PTR listStyle = GetWindowLongPtrW(w.list(), GWL_STYLE);
    // LBS_NOTIFY makes the list tell its parent about selections; LBS_NOINTEGRALHEIGHT keeps the
    // list at the height it was given.
    CHECK((listStyle & (LBS_NOTIFY | LBS_NOINTEGRALHEIGHT)) == (LBS_NOTIFY | LBS_NOINTEGRALHEIGHT));
    // No sorting and a single selection.
    CHECK((listStyle & (LBS_SORT | LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) == 0);
    CHECK(SendMessageW(w.list(), LB_GETCOUNT, 0, 0) == 0);
    // Nothing is selected in an empty list.
    CHECK(SendMessageW(w.list(), LB_GETCURSEL, 0, 0) == LB_ERR);
    // The vertical scroll bar shows once the items no longer fit.
    for (int i = 1; i <= 30; ++i)
        w.window.playlistBox().appendItem(std::to_string(i) + ".mp3");
    // After 30 items the list needs a vertical scroll bar.
    CHECK((GetWindowLongPtrW(w.list(), GWL_STYLE) & WS_VSCROLL) != 0);
    CHECK(clientRect(w.list(), window).bottom == 312); // whole items or not, the list keeps its height

    HWND trackbar = w.trackbar();
    CHECK(SendMessageW(trackbar, TBM_GETRANGEMIN, 0, 0) == 1);
    CHECK(SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0) == 10);
    CHECK(SendMessageW(trackbar, TBM_GETPAGESIZE, 0, 0) == 5);
    CHECK(SendMessageW(trackbar, TBM_GETLINESIZE, 0, 0) == 1);
    CHECK(SendMessageW(trackbar, TBM_GETPOS, 0, 0) == 1);
}

TEST_CASE("the menu bar: 文件 (打开, 退出) and 帮助 (作者, 帮助文件)")
{
    ShownWindow w;
    HMENU bar = GetMenu(w.window.handle());
    REQUIRE(bar != nullptr);
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"文件", {"打开", "退出"}},
        {"帮助", {"作者", "帮助文件"}},
    };
    // Exactly two menus on the bar, in this order.
    REQUIRE(GetMenuItemCount(bar) == int(expected.size()));
    // Reads a caption by position, up to 63 characters.
    auto text = [](HMENU menu, int position) {
        wchar_t caption[64] = {};
        GetMenuStringW(menu, UINT(position), caption, 64, MF_BYPOSITION);
        return Utf16::toUtf8(caption);
    };
    for (int i = 0; i < int(expected.size()); ++i) {
        CHECK(text(bar, i) == expected[i].first);
        HMENU menu = GetSubMenu(bar, i);
        REQUIRE(menu != nullptr);
        REQUIRE(GetMenuItemCount(menu) == int(expected[i].second.size()));
        for (int j = 0; j < int(expected[i].second.size()); ++j) {
            CHECK(text(menu, j) == expected[i].second[j]);
            // No item is greyed, disabled, checked or a separator.
            CHECK((GetMenuState(menu, UINT(j), MF_BYPOSITION) &
                   (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR)) == 0);
        }
    }
}

TEST_CASE("each button's click and each menu pick raises its own event once")
{
    ShownWindow w;
    MainWindow& window = w.window;
    struct Source
    {
        ControlId id;
        Event<>* event;
    };
    // The buttons have windows of their own; the menu ids have none, so control() gives null for
    // them.
    const Source sources[] = {
        {ID_BUTTON1_EXIT, &window.exitButtonClicked},   {ID_BUTTON2_PLAY, &window.playButtonClicked},
        {ID_BUTTON3_OPEN, &window.openButtonClicked},   {ID_BUTTON4_STOP, &window.stopButtonClicked},
        {ID_BUTTON5_TRAY, &window.trayButtonClicked},   {ID_BUTTON6_DELETE, &window.deleteButtonClicked},
        {ID_BUTTON7_CLEAR, &window.clearButtonClicked}, {ID_MENU_FILE_OPEN, &window.openMenuPicked},
        {ID_MENU_FILE_EXIT, &window.exitMenuPicked},    {ID_MENU_HELP_AUTHOR, &window.authorMenuPicked},
        {ID_MENU_HELP_FILE, &window.helpMenuPicked},
    };
    std::vector<int> raised;
    for (const Source& source : sources) {
        const int id = source.id;
        // Each event records its own id, so a click raising the wrong event, or raising one twice,
        // shows in raised.
        source.event->connect([&raised, id] { raised.push_back(id); });
    }
    for (const Source& source : sources) {
        CAPTURE(source.id);
        raised.clear();
        HWND button = window.control(source.id);
        if (button) {
            // The button's own press and release, as a mouse click gives them.
            RECT rect{};
            // The button's own client area, so its centre is in the coordinates the posted press
            // carries.
            GetClientRect(button, &rect);
            leftClick(button, centre(rect));
        } else {
            // A menu pick reaches the window as WM_COMMAND without a control.
            PostMessageW(window.handle(), WM_COMMAND, MAKEWPARAM(source.id, 0), 0);
            pump();
        }
        // Exactly one raise, and of this source's own event.
        CHECK(raised == std::vector<int>{source.id});
    }
    // A right click on a button is no click; neither are the dialog keys' IDOK and IDCANCEL.
    raised.clear();
    rightClick(window.control(ID_BUTTON2_PLAY), {10, 10});
    // IDOK and IDCANCEL with BN_CLICKED, as Enter and Esc would send them, must raise nothing.
    PostMessageW(window.handle(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    PostMessageW(window.handle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    pump();
    CHECK(raised.empty());
}

TEST_CASE("list box: what the program writes raises nothing")
{
    ListFixture f;
    Win32ListBox& list = f.window.playlistBox();
    CHECK(list.itemCount() == 3);
    CHECK(list.selection() == -1);
    // Program writes of the selection must raise nothing.
    list.selectIndex(1);
    CHECK(list.selection() == 1);
    list.selectIndex(3); // outside the list: nothing selected
    CHECK(list.selection() == -1);
    list.selectIndex(2);
    list.appendItem("4.四.mp3");
    CHECK(list.itemCount() == 4);
    wchar_t text[64] = {};
    // The fourth item by index, read back in the list's own storage.
    SendMessageW(f.list(), LB_GETTEXT, 3, reinterpret_cast<LPARAM>(text));
    CHECK(utf8(text) == "4.四.mp3"); // kept in the order added, never sorted
    // Emptying the list also clears its selection.
    list.removeAllItems();
    CHECK(list.itemCount() == 0);
    CHECK(list.selection() == -1);
    // Any notification the writes posted is handled before raised is read.
    pump();
    CHECK(f.raised.empty());
}

TEST_CASE(
    "list box: the user's clicks and keys raise the selection event once; a right click changes nothing")
{
    ListFixture f;
    Win32ListBox& list = f.window.playlistBox();
    struct Step
    {
        const char* what;
        int selectedBefore; // written by the program first; -1 for none
        enum { Left, Right, Below, Key } action;
        int item; // the item clicked, or the key pressed
        int selectedAfter;
        std::vector<int> raised;
    };
    // Each step sets its starting selection first, then one user action, then checks the selection
    // and the raises it gave.
    const Step steps[] = {
        {"left click on an item", -1, Step::Left, 1, 1, {1}},
        {"left click on another item", 1, Step::Left, 2, 2, {2}},
        {"left click on the item already selected", 2, Step::Left, 2, 2, {2}},
        {"right click on another item", 0, Step::Right, 2, 0, {}},
        {"right click with nothing selected", -1, Step::Right, 1, -1, {}},
        {"left click below the last item", 1, Step::Below, 0, 1, {}},
        {"down arrow", 0, Step::Key, VK_DOWN, 1, {1}},
        {"up arrow", 2, Step::Key, VK_UP, 1, {1}},
        {"down arrow on the last item", 2, Step::Key, VK_DOWN, 2, {}},
        {"Home", 2, Step::Key, VK_HOME, 0, {0}},
    };
    for (const Step& step : steps) {
        CAPTURE(step.what);
        // Set and pumped before the raises are cleared, so the program's write can never count as
        // the user's.
        list.selectIndex(step.selectedBefore);
        pump();
        f.raised.clear();
        switch (step.action) {
        case Step::Left:
            leftClick(f.list(), f.itemCentre(step.item));
            break;
        case Step::Right:
            rightClick(f.list(), f.itemCentre(step.item));
            break;
        case Step::Below: {
            RECT last{};
            SendMessageW(f.list(), LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&last));
            // A point 40 pixels below the last item, in the list's empty part.
            leftClick(f.list(), {last.left + 10, last.bottom + 40});
            break;
        }
        case Step::Key:
            // A step of kind Key holds the virtual key in item.
            pressKey(f.list(), UINT(step.item));
            break;
        }
        CHECK(list.selection() == step.selectedAfter);
        // raised holds the selection at each raise, so it matches the item only when the event
        // fires after the selection changes.
        CHECK(f.raised == step.raised);
    }
}

TEST_CASE("list box: a double click is two clicks, each raised once")
{
    ListFixture f;
    const POINT item = f.itemCentre(1);
    PostMessageW(f.list(), WM_LBUTTONDOWN, MK_LBUTTON, at(item));
    PostMessageW(f.list(), WM_LBUTTONUP, 0, at(item));
    // The second press arrives as WM_LBUTTONDBLCLK, as the system delivers it to a window class
    // that takes double clicks.
    PostMessageW(f.list(), WM_LBUTTONDBLCLK, MK_LBUTTON, at(item));
    PostMessageW(f.list(), WM_LBUTTONUP, 0, at(item));
    pump();
    // Both presses select item 1 and raise once each, though the second leaves the selection as it
    // was.
    CHECK(f.raised == std::vector<int>{1, 1});
}

TEST_CASE("slider: what the program writes raises nothing, and stays within 1 .. maximum")
{
    SliderFixture f;
    Win32Slider& slider = f.window.positionSlider();
    CHECK(slider.maximumPosition() == 100);
    CHECK(slider.position() == 50);
    CHECK(slider.thumbPosition() == 50);
    struct Write
    {
        int maximum;
        int position;
        int maximumAfter;
        int positionAfter;
    };
    // {0, 5} gives a maximum of 1 and a position of 1; {20, 20} after {30, 30} lowers both
    // together.
    const Write writes[] = {
        {100, 0, 100, 1}, // 停止 writes 0
        {100, 101, 100, 100}, {30, 30, 30, 30},
        {20, 20, 20, 20}, // the maximum below the position brings the position down
        {0, 5, 1, 1},     // an unplayable track's length 0
        {-3, 1, 1, 1},        {185, 7, 185, 7},
    };
    for (const Write& write : writes) {
        CAPTURE(write.maximum);
        CAPTURE(write.position);
        // The maximum is written first, so the position is then held to the new range.
        slider.setMaximumPosition(write.maximum);
        slider.setPosition(write.position);
        CHECK(slider.maximumPosition() == write.maximumAfter);
        CHECK(slider.position() == write.positionAfter);
        // The thumb shows every program write as it is made.
        CHECK(slider.thumbPosition() == write.positionAfter);
    }
    slider.disable();
    // Disabling reaches the trackbar's window.
    CHECK_FALSE(IsWindowEnabled(f.trackbar()));
    slider.enable();
    CHECK(IsWindowEnabled(f.trackbar()));
    pump();
    // None of the writes, nor disabling or enabling, raised the event.
    CHECK(f.raised == 0);
}

TEST_CASE("slider: a key, a page click and a drag each raise the event once, at the new position")
{
    SliderFixture f;
    Win32Slider& slider = f.window.positionSlider();
    struct Move
    {
        const char* what;
        int before;
        enum { Key, PageClickRight, PageClickLeft, RightClick } action;
        UINT key;
        int after;
        int raised;
    };
    // A line is 1 and a page 5, so a key or a page click moves 50 to 51, 49, 55 or 45; at 1 or 100
    // a move beyond the range raises nothing.
    const Move moves[] = {
        {"right arrow: one line", 50, Move::Key, VK_RIGHT, 51, 1},
        {"left arrow: one line", 50, Move::Key, VK_LEFT, 49, 1},
        {"page down: one page", 50, Move::Key, VK_NEXT, 55, 1},
        {"End", 50, Move::Key, VK_END, 100, 1},
        {"right arrow at the maximum", 100, Move::Key, VK_RIGHT, 100, 0},
        {"left arrow at the minimum", 1, Move::Key, VK_LEFT, 1, 0},
        {"click on the channel right of the thumb: one page", 50, Move::PageClickRight, 0, 55, 1},
        {"click on the channel left of the thumb: one page", 50, Move::PageClickLeft, 0, 45, 1},
        {"right click on the channel", 50, Move::RightClick, 0, 50, 0},
    };
    for (const Move& move : moves) {
        CAPTURE(move.what);
        // Set and pumped before the counts are cleared, so only the user's move is counted.
        slider.setPosition(move.before);
        pump();
        f.raised = 0;
        f.positions.clear();
        const RECT channel = f.channel();
        const RECT thumb = f.thumb();
        // The thumb's middle row, which lies across the channel.
        const int y = (thumb.top + thumb.bottom) / 2;
        switch (move.action) {
        case Move::Key:
            pressKey(f.trackbar(), move.key);
            break;
        case Move::PageClickRight:
            // Halfway between the thumb's right edge and the channel's end: on the channel, right
            // of the thumb.
            leftClick(f.trackbar(), {(thumb.right + channel.right) / 2, y});
            break;
        case Move::PageClickLeft:
            // Halfway between the channel's start and the thumb's left edge: on the channel, left
            // of the thumb.
            leftClick(f.trackbar(), {(channel.left + thumb.left) / 2, y});
            break;
        case Move::RightClick:
            rightClick(f.trackbar(), {(thumb.right + channel.right) / 2, y});
            break;
        }
        CHECK(f.raised == move.raised);
        CHECK(slider.position() == move.after);
        CHECK(slider.thumbPosition() == move.after);
        // The position read at the raise is already the new one.
        if (move.raised)
            CHECK(f.positions == std::vector<int>{move.after});
    }
}

TEST_CASE("slider: a drag raises nothing while the thumb moves and once when it is let go")
{
    SliderFixture f;
    Win32Slider& slider = f.window.positionSlider();
    const RECT thumb = f.thumb();
    const RECT channel = f.channel();
    const POINT grip = centre(thumb);
    // Pressed on the thumb's centre, so the moves that follow drag it.
    PostMessageW(f.trackbar(), WM_LBUTTONDOWN, MK_LBUTTON, at(grip));
    // Moves in 5-pixel steps, all posted before any is handled, up to halfway between the grip and
    // the channel's end.
    for (int x = grip.x + 5; x <= (grip.x + channel.right) / 2; x += 5)
        PostMessageW(f.trackbar(), WM_MOUSEMOVE, MK_LBUTTON, at({x, grip.y}));
    pump();
    CHECK(f.raised == 0);
    // Held while the button is down.
    CHECK(slider.isHeld());
    // The thumb has moved under the mouse while the program's position has not.
    const int dragged = slider.thumbPosition();
    CHECK(dragged > 50);
    CHECK(slider.position() == 50); // the program's position until the thumb is let go

    // Released at the last point the drag reached.
    PostMessageW(f.trackbar(), WM_LBUTTONUP, 0, at({(grip.x + channel.right) / 2, grip.y}));
    pump();
    CHECK_FALSE(slider.isHeld());
    CHECK(f.raised == 1);
    CHECK(f.positions == std::vector<int>{dragged});
    // On release the thumb's place becomes the program's position and is raised once.
    CHECK(slider.position() == dragged);
}

TEST_CASE(
    "slider: what the program writes while the user holds the thumb leaves the thumb in the user's hand")
{
    SliderFixture f;
    Win32Slider& slider = f.window.positionSlider();
    const POINT grip = centre(f.thumb());
    const RECT channel = f.channel();
    // Halfway toward the channel's start, so a drop there lies below 50.
    const POINT dropAt{(grip.x + channel.left) / 2, grip.y};

    // doctest runs the whole case once per subcase, so the setup above and the checks after both
    // subcases run with each.
    SUBCASE("held and moved")
    {
        PostMessageW(f.trackbar(), WM_LBUTTONDOWN, MK_LBUTTON, at(grip));
        PostMessageW(f.trackbar(), WM_MOUSEMOVE, MK_LBUTTON, at(dropAt));
        pump();
        const int dragged = slider.thumbPosition();
        REQUIRE(dragged < 50);
        // The timer ticks on: 51, 52.
        slider.setPosition(slider.position() + 1);
        slider.setPosition(slider.position() + 1);
        CHECK(slider.position() == 52);
        // The program's writes change the position but leave the thumb where the user holds it.
        CHECK(slider.thumbPosition() == dragged);
        PostMessageW(f.trackbar(), WM_LBUTTONUP, 0, at(dropAt));
        pump();
        CHECK(f.positions == std::vector<int>{dragged});
        // The drop overrides the ticks written during the drag.
        CHECK(slider.position() == dragged);
        CHECK(slider.thumbPosition() == dragged);
    }
    SUBCASE("held before it moves")
    {
        PostMessageW(f.trackbar(), WM_LBUTTONDOWN, MK_LBUTTON, at(grip));
        pump();
        // Written after the press but before any move: the thumb is already the user's.
        slider.setPosition(51);
        CHECK(slider.thumbPosition() == 50);
        PostMessageW(f.trackbar(), WM_MOUSEMOVE, MK_LBUTTON, at(dropAt));
        PostMessageW(f.trackbar(), WM_LBUTTONUP, 0, at(dropAt));
        pump();
        const int dropped = slider.thumbPosition();
        CHECK(dropped < 50);
        CHECK(f.positions == std::vector<int>{dropped});
    }
    // After the drag the program's writes reach the thumb again.
    slider.setPosition(70);
    // With the thumb released, a program write moves it again.
    CHECK(slider.thumbPosition() == 70);
    // One raise per run, the drop; none of the program's writes counted.
    CHECK(f.raised == 1);
}

TEST_CASE("timer: a non-zero interval ticks, 0 stops it, and a tick left in the queue is not counted")
{
    ShownWindow w;
    Win32IntervalTimer& timer = w.window.progressTimer();
    int ticks = 0;
    timer.tick.connect([&ticks] { ++ticks; });
    // Pumps for the given time with 5 ms pauses, since ticks come only as WM_TIMER messages that
    // are pumped.
    auto pumpFor = [](DWORD milliseconds) {
        const ULONGLONG end = GetTickCount64() + milliseconds;
        while (GetTickCount64() < end) {
            pump();
            Sleep(5);
        }
    };
    // A timer that was never set does not tick.
    CHECK(timer.interval() == 0);
    pumpFor(150);
    CHECK(ticks == 0);

    timer.setInterval(40);
    CHECK(timer.interval() == 40);
    // Waits up to 5 s for three ticks of 40 ms, so a slow machine does not fail the test.
    const ULONGLONG deadline = GetTickCount64() + 5000;
    while (ticks < 3 && GetTickCount64() < deadline)
        pumpFor(20);
    CHECK(ticks >= 3);

    timer.setInterval(0);
    CHECK(timer.interval() == 0);
    ticks = 0;
    // A WM_TIMER already in the queue when the timer stops must be dropped, not counted.
    PostMessageW(w.window.handle(), WM_TIMER, ID_TIMER1_PROGRESS, 0); // as if left behind by KillTimer
    pumpFor(200);
    CHECK(ticks == 0);

    // Restarted, the count begins afresh: no tick of the old count comes through.
    timer.setInterval(400);
    pumpFor(150);
    // Set again 150 ms into a 400 ms count; this must start the count over.
    timer.setInterval(400);
    const ULONGLONG restarted = GetTickCount64();
    // A tick from before the restart, left in the queue, is dropped like the one above.
    PostMessageW(w.window.handle(), WM_TIMER, ID_TIMER1_PROGRESS, 0);
    while (ticks == 0 && GetTickCount64() < restarted + 5000)
        pumpFor(10);
    // Only one tick: the posted one was not counted.
    CHECK(ticks == 1);
    // The first tick lands a full interval after the restart, with 10 ms allowed for the timer's
    // resolution, not 250 ms in as the first count would give.
    CHECK(GetTickCount64() - restarted >= 390);
    // Stopped so that no tick reaches a later test.
    timer.setInterval(0);
}

TEST_CASE("the window shows, hides, and closes: closing ends the message loop")
{
    ShownWindow w;
    MainWindow& window = w.window;
    CHECK(window.isWindowShown());
    window.setWindowShown(false);
    CHECK_FALSE(window.isWindowShown());
    window.setWindowShown(true);
    CHECK(window.isWindowShown());
    window.minimizeWindow();
    CHECK(IsIconic(window.handle()));
    // Showing also brings the window back from minimised.
    window.setWindowShown(true);
    CHECK_FALSE(IsIconic(window.handle()));

    HWND handle = window.handle();
    // Closing destroys the window's handle outright.
    window.closeWindow();
    CHECK_FALSE(IsWindow(handle));
    // The object forgets the destroyed handle instead of keeping it.
    CHECK(window.handle() == nullptr);
    MSG message;
    // Closing posts WM_QUIT with exit code 0, which is what ends the message loop.
    CHECK(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    CHECK(message.wParam == 0);
}

TEST_CASE("the resources: icon group 129 in Chinese (PRC), the manifest and the version")
{
    HMODULE module = GetModuleHandleW(nullptr);
    // The icon group must exist under Chinese (PRC) specifically, not just under some language.
    CHECK(FindResourceExW(module, RT_GROUP_ICON, MAKEINTRESOURCEW(129),
                          MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)) != nullptr);

    // The manifest under resource id 1.
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    REQUIRE(found != nullptr);
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    // Sized by SizeofResource, since the resource has no terminating NUL.
    const std::string manifest(bytes, SizeofResource(module, found));
    // Requires the common controls' version 6, per-monitor DPI awareness v2, and dpiAware set to
    // true.
    for (const char* part :
         {"Microsoft.Windows.Common-Controls", "6.0.0.0", "PerMonitorV2", ">true</dpiAware>"}) {
        CAPTURE(part);
        CHECK(manifest.find(part) != std::string::npos);
    }

    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    // GetFileVersionInfoSizeW gives 0 for a module without version information, leaving the vector
    // empty.
    std::vector<unsigned char> version(GetFileVersionInfoSizeW(path, nullptr));
    REQUIRE_FALSE(version.empty());
    REQUIRE(GetFileVersionInfoW(path, 0, DWORD(version.size()), version.data()));
    wchar_t* name = nullptr;
    UINT length = 0;
    // The string table under the language and code-page key 080404b0.
    REQUIRE(VerQueryValueW(version.data(), L"\\StringFileInfo\\080404b0\\ProductName",
                           reinterpret_cast<void**>(&name), &length));
    CHECK(utf8(name) == "木青播放器");
    VS_FIXEDFILEINFO* fixed = nullptr;
    REQUIRE(VerQueryValueW(version.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The high word of dwFileVersionMS is the major version and the low word the minor, so
    // MAKELONG(1, 1) is 1.1.
    CHECK(fixed->dwFileVersionMS == MAKELONG(1, 1)); // 1.1
}

TEST_CASE("the window's icon as ICO bytes: the 12 images of icon group 129, and a tray icon made from them")
{
    ShownWindow w;
    const std::vector<unsigned char> ico = w.window.iconData();
    // A 6-byte ICO header plus twelve 16-byte directory entries, so every entry read below lies
    // inside the bytes.
    REQUIRE(ico.size() > 6 + 12 * 16);
    // The header's reserved word is 0, its type 1 marks an icon, and byte 4 holds the image count.
    CHECK(ico[0] == 0);
    CHECK(ico[2] == 1);
    REQUIRE(ico[4] == 12);
    std::vector<std::pair<int, int>> images; // width, bits per pixel
    for (int i = 0; i < 12; ++i) {
        const unsigned char* entry = ico.data() + 6 + 16 * i;
        // A width byte of 0 stands for 256 pixels; the bits per pixel are the little-endian word
        // at bytes 6 and 7.
        images.emplace_back(entry[0] ? entry[0] : 256, entry[6] | entry[7] << 8);
        // Each image's size sits at byte 8 and its offset at byte 12, both little-endian; the top
        // byte is widened before the shift so the shift cannot overflow an int.
        const uint32_t size = entry[8] | entry[9] << 8 | entry[10] << 16 | uint32_t(entry[11]) << 24;
        const uint32_t offset = entry[12] | entry[13] << 8 | entry[14] << 16 | uint32_t(entry[15]) << 24;
        // Summed in 64 bits, so a huge offset cannot wrap round and pass the check.
        CHECK(uint64_t(offset) + size <= ico.size());
    }
    int count128 = 0;
    int count16 = 0;
    for (const auto& [width, bits] : images) {
        count128 += width == 128;
        count16 += width == 16;
    }
    // Exactly one 128-pixel image and three 16-pixel ones.
    CHECK(count128 == 1);
    CHECK(count16 == 3);

    // Asked for a 16-pixel icon from the same bytes, the tray's path; destroyed only if one was
    // made.
    HICON icon = IconFile::createIcon(ico, 16);
    CHECK(icon != nullptr);
    if (icon)
        DestroyIcon(icon);
}

TEST_CASE("ICO bytes that are not an icon give no icon and do not crash")
{
    const std::vector<std::vector<unsigned char>> broken = {
        {},
        {0, 0, 1},
        {0, 0, 1, 0, 1, 0}, // one image, no entry
        {0, 0,  1, 0,    1,    0,    16,   16, 0, 0, 1,
         0, 32, 0, 0xff, 0xff, 0xff, 0x7f, 22, 0, 0, 0}, // size past the end
        {0, 0,  1, 0, 1, 0, 16, 16,   0,    0,    1,
         0, 32, 0, 4, 0, 0, 0,  0xf0, 0xff, 0xff, 0xff}, // offset past the end
        {0, 0, 2, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 4, 0, 0, 0, 22, 0, 0, 0, 1, 2, 3, 4}, // a cursor file
    };
    for (const auto& bytes : broken) {
        CAPTURE(bytes.size());
        // Each of these must give no icon, and reading it must stay within the bytes given.
        CHECK(IconFile::createIcon(bytes, 16) == nullptr);
    }
}

TEST_CASE("tray icon: mouse messages and selections become operation codes, a left click being 2")
{
    // Only a left button release and the two selections count as a left click; a press, a move,
    // WM_CONTEXTMENU and NIN_POPUPOPEN map to Unknown.
    const std::pair<UINT, int> codes[] = {
        {WM_LBUTTONUP, TrayIcon::LeftClick},       {NIN_SELECT, TrayIcon::LeftClick},
        {NIN_KEYSELECT, TrayIcon::LeftClick},      {WM_RBUTTONUP, TrayIcon::RightClick},
        {WM_LBUTTONDBLCLK, TrayIcon::DoubleClick}, {WM_MBUTTONUP, TrayIcon::MiddleClick},
        {WM_MOUSEMOVE, TrayIcon::Unknown},         {WM_LBUTTONDOWN, TrayIcon::Unknown},
        {WM_CONTEXTMENU, TrayIcon::Unknown},       {NIN_POPUPOPEN, TrayIcon::Unknown},
    };
    for (const auto& [message, code] : codes) {
        CAPTURE(message);
        CHECK(Win32TrayIcon::operationCode(message) == code);
    }
    CHECK(TrayIcon::LeftClick == 2);

    // Through the window, in the layout of version 4: the event in lParam's low word, the icon's number in
    // its high word, the point in wParam.
    ShownWindow w;
    std::vector<int> raised;
    w.window.trayIcon().operation.connect([&raised](int code) { raised.push_back(code); });
    // The point 200, 300 goes in wParam, and each event goes in lParam's low word with icon number
    // 1 in its high word.
    for (UINT message : {UINT(WM_MOUSEMOVE), UINT(WM_LBUTTONDOWN), UINT(WM_LBUTTONUP), UINT(WM_RBUTTONUP)})
        PostMessageW(w.window.handle(), MainWindow::TrayMessage, MAKEWPARAM(200, 300), MAKELPARAM(message, 1));
    pump();
    // Only the two messages with codes of their own were raised; the move and the press, coded
    // Unknown, raised nothing.
    CHECK(raised == std::vector<int>{TrayIcon::LeftClick, TrayIcon::RightClick});
}

TEST_CASE("tray icon: one selection raises one left click, however often Explorer reports it")
{
    // The system's double-click time is the window within which reports of one selection are
    // merged.
    const DWORD gap = GetDoubleClickTime();
    struct Case
    {
        const char* what;
        std::vector<std::pair<UINT, DWORD>> events; // event and the time it arrives
        int clicks;
    };
    // Times are given, not read from the clock; in the last case 5 minus 0xFFFFFFF0, modulo 2^32,
    // is 21 ms, well inside the window.
    const Case cases[] = {
        {"a click: the button's release, then NIN_SELECT", {{WM_LBUTTONUP, 1000}, {NIN_SELECT, 1001}}, 1},
        {"Enter: NIN_KEYSELECT twice", {{NIN_KEYSELECT, 1000}, {NIN_KEYSELECT, 1002}}, 1},
        {"Space: NIN_KEYSELECT once", {{NIN_KEYSELECT, 1000}}, 1},
        {"a selection with no button message before it", {{NIN_SELECT, 1000}}, 1},
        {"two key presses apart", {{NIN_KEYSELECT, 1000}, {NIN_KEYSELECT, 1000 + gap + 1}}, 2},
        {"two clicks, each reported twice",
         {{WM_LBUTTONUP, 1000}, {NIN_SELECT, 1001}, {WM_LBUTTONUP, 1200}, {NIN_SELECT, 1201}},
         2},
        {"the tick count wrapping between the reports", {{NIN_KEYSELECT, 0xFFFFFFF0}, {NIN_KEYSELECT, 5}}, 1},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        // No window is needed: the callbacks are handed to it directly with their times.
        Win32TrayIcon tray(nullptr, MainWindow::TrayMessage);
        int clicks = 0;
        tray.operation.connect([&clicks](int code) { clicks += code == TrayIcon::LeftClick; });
        for (const auto& [event, time] : c.events)
            tray.handleCallback(MAKELPARAM(event, 1), time);
        CHECK(clicks == c.clicks);
    }
}

namespace {

// A notification area that refuses icons while `refusing`, and records what it was asked.
struct FakeShell
{
    // Static, since notify is passed as a plain function pointer that carries no object.
    static inline bool refusing = false;
    // Each call's message, with the version asked for when the call is NIM_SETVERSION.
    static inline std::vector<std::pair<DWORD, UINT>> calls; // message, and uVersion for NIM_SETVERSION
    static inline int icons = 0;
    // The signature of Shell_NotifyIconW; the call is recorded before refusing, so refused calls
    // appear in calls too.
    static BOOL WINAPI notify(DWORD message, PNOTIFYICONDATAW data)
    {
        calls.emplace_back(message, message == NIM_SETVERSION ? data->uVersion : 0);
        if (refusing)
            return FALSE;
        // Icons counts adds less deletes, and only for calls that were not refused.
        if (message == NIM_ADD)
            ++icons;
        if (message == NIM_DELETE)
            --icons;
        return TRUE;
    }
    // Resets the statics, so each subcase begins with no calls and no icons.
    FakeShell()
    {
        refusing = false;
        calls.clear();
        icons = 0;
    }
};

} // namespace

TEST_CASE("tray icon: version 4 after every add; an icon refused is added when TaskbarCreated arrives")
{
    ShownWindow w;
    FakeShell shell;
    const std::vector<unsigned char> ico = w.window.iconData();
    // Each add must be followed by setting version 4.
    const auto added = std::vector<std::pair<DWORD, UINT>>{{NIM_ADD, 0}, {NIM_SETVERSION, NOTIFYICON_VERSION_4}};

    SUBCASE("taken at once, and again after Explorer restarts")
    {
        Win32TrayIcon tray(w.window.handle(), MainWindow::TrayMessage, FakeShell::notify);
        // The first set adds the icon, then sets its version.
        CHECK(tray.set(ico, {}));
        CHECK(FakeShell::calls == added);
        FakeShell::calls.clear();
        // After Explorer restarts the icon is added again, with its version.
        tray.handleTaskbarCreated();
        CHECK(FakeShell::calls == added);
        FakeShell::calls.clear();
        CHECK(tray.set(ico, {})); // set again: modified, still one icon
        // A second set changes the icon already there instead of adding another.
        CHECK(FakeShell::calls == std::vector<std::pair<DWORD, UINT>>{{NIM_MODIFY, 0}});
    }
    SUBCASE("refused at first: not shown; TaskbarCreated adds it")
    {
        Win32TrayIcon tray(w.window.handle(), MainWindow::TrayMessage, FakeShell::notify);
        FakeShell::refusing = true;
        CHECK_FALSE(tray.set(ico, {}));
        // A refused add leaves the icon not shown.
        CHECK_FALSE(tray.isShown());
        FakeShell::refusing = false;
        FakeShell::calls.clear();
        tray.handleTaskbarCreated();
        CHECK(tray.isShown());
        // TaskbarCreated adds the refused icon, with its version.
        CHECK(FakeShell::calls == added);
        CHECK(FakeShell::icons == 1);
    }
    SUBCASE("refused, then a later 托盘图标 succeeds")
    {
        Win32TrayIcon tray(w.window.handle(), MainWindow::TrayMessage, FakeShell::notify);
        FakeShell::refusing = true;
        CHECK_FALSE(tray.set(ico, {}));
        FakeShell::refusing = false;
        CHECK(tray.set(ico, {}));
        // The later set adds the icon once.
        CHECK(FakeShell::icons == 1);
    }
    SUBCASE("removed: TaskbarCreated brings nothing back")
    {
        Win32TrayIcon tray(w.window.handle(), MainWindow::TrayMessage, FakeShell::notify);
        tray.set(ico, {});
        tray.remove();
        FakeShell::calls.clear();
        tray.handleTaskbarCreated();
        // A removed icon stays removed when Explorer restarts.
        CHECK(FakeShell::calls.empty());
        CHECK(FakeShell::icons == 0);
    }
}

TEST_CASE("the open dialog's filter: description|pattern pairs as the system dialog takes them")
{
    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs: a plain wide literal would end the std::wstring at the
    // first \0.
    const std::pair<std::string, std::wstring> filters[] = {
        {"音频文件(*.mp3)|*.mp3", L"音频文件(*.mp3)\0*.mp3\0\0"s},
        {"a|*.a|b|*.b;*.c", L"a\0*.a\0b\0*.b;*.c\0\0"s},
        {"only a description", L""s},
        {"a|*.a|dangling", L"a\0*.a\0\0"s},
        {"", L""s},
    };
    for (const auto& [filter, expected] : filters) {
        CAPTURE(filter);
        // Each | becomes a NUL and the list ends with two; a description without a pattern is
        // dropped, so a filter with no whole pair gives an empty string.
        CHECK(Win32FileDialog::systemFilter(filter) == expected);
    }
}

TEST_CASE("UTF-8 and UTF-16 at the shell's edge")
{
    const std::string chinese = "木青播放器V1.1 音频文件(*.mp3)";
    // Chinese text survives the round trip unchanged.
    CHECK(Utf16::toUtf8(Utf16::fromUtf8(chinese)) == chinese);
    CHECK(Utf16::fromUtf8("帮助") == L"帮助");
    CHECK(Utf16::fromUtf8("") == L"");
    // An invalid byte becomes U+FFFD; the literals are split so that \xff and \xfffd do not
    // swallow the b as one more hex digit.
    CHECK(Utf16::fromUtf8("a\xff"
                          "b") == L"a\xfffd"
                                  L"b");
}

TEST_CASE("the core on the Win32 window: set-up, and a click on an item plays it from the beginning")
{
    ShownWindow w;
    PlaylistStore store;
    FakeMediaPlayer media;
    // The app wires itself to the window, the store and the fake player on construction.
    PlayerApp app(w.window, store, media);
    // With no track yet there is nothing to seek, so the slider is disabled.
    CHECK_FALSE(IsWindowEnabled(w.trackbar()));
    CHECK(w.window.fileDialog().filter() == "音频文件(*.mp3)|*.mp3");
    RECT frame{};
    GetWindowRect(w.window.handle(), &frame);
    CHECK(frame.right - frame.left == 316);
    CHECK(frame.bottom - frame.top == 403);

    // The folder and the file name are stored apart, and joined when the track is opened.
    store.appendEntry("C:\\音乐\\", "一.mp3");
    store.setTrackCounter(1);
    w.window.playlistBox().appendItem("1.一.mp3");
    // The fake player's length in seconds, which becomes the slider's maximum.
    media.m_length = 185;
    RECT item{};
    SendMessageW(w.list(), LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
    leftClick(w.list(), centre(item));
    // The click opens the joined path and plays it from the start with -1.
    CHECK(media.takeCalls() == std::vector<std::string>{"open C:\\音乐\\一.mp3", "play -1"});
    CHECK(w.window.positionSlider().maximumPosition() == 185);
    // The slider starts at its minimum, 1.
    CHECK(w.window.positionSlider().position() == 1);
    CHECK(w.window.progressTimer().interval() == 1000);
    CHECK(IsWindowEnabled(w.trackbar()));
    // Stopped so that no tick reaches a later test.
    w.window.progressTimer().setInterval(0);
}

namespace {

// What the player asked of SetThreadExecutionState, in place of the system.
std::vector<EXECUTION_STATE> executionStates;
// Records each request and returns ES_CONTINUOUS as the previous state, since
// SetThreadExecutionState returns 0 only on failure.
EXECUTION_STATE WINAPI recordExecutionState(EXECUTION_STATE state)
{
    executionStates.push_back(state);
    return ES_CONTINUOUS;
}

} // namespace

TEST_CASE("the PC is kept from its idle sleep exactly while a track plays, and released when the player ends")
{
    ShownWindow w;
    PlaylistStore store;
    FakeMediaPlayer media;
    PlayerApp app(w.window, store, media);
    executionStates.clear();
    // Held in a unique_ptr so the test can destroy it while a track plays.
    auto inhibitor = std::make_unique<Win32SleepInhibitor>(app, recordExecutionState);
    using States = std::vector<EXECUTION_STATE>;
    const States awake{ES_CONTINUOUS | ES_SYSTEM_REQUIRED};
    const States released{ES_CONTINUOUS};
    const auto click = [&](ControlId id) {
        RECT rect{};
        GetClientRect(w.window.control(id), &rect);
        leftClick(w.window.control(id), centre(rect));
    };
    // Clears the record, runs one action, and returns exactly what that action asked.
    const auto step = [&](const char* name, const std::function<void()>& action) {
        CAPTURE(name);
        executionStates.clear();
        action();
        return executionStates;
    };
    for (const char* name : {"一.mp3", "二.mp3"}) {
        store.appendEntry("C:\\音乐\\", name);
        // The counter follows the count, so each entry gets its number in the list.
        store.setTrackCounter(store.entryCount());
        w.window.playlistBox().appendItem(std::to_string(store.entryCount()) + "." + name);
    }
    CHECK(executionStates.empty()); // nothing asked before the first play
    media.m_length = 2;
    RECT item{};
    SendMessageW(w.list(), LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
    CHECK(step("a click on an item", [&] { leftClick(w.list(), centre(item)); }) == awake);
    // A tick while playing asks nothing: the request is not repeated.
    CHECK(step("a tick", [&] { w.window.progressTimer().tick.raise(); }) == States{});
    CHECK(step("Pause", [&] { app.runMediaCommand(PlayerApp::MediaCommand::Pause); }) == released);
    CHECK(step("播放", [&] { click(ID_BUTTON2_PLAY); }) == awake);
    CHECK(step("停止", [&] { click(ID_BUTTON4_STOP); }) == released);
    CHECK(step("Play/Pause", [&] { app.runMediaCommand(PlayerApp::MediaCommand::PlayPause); }) == awake);
    // Clearing the list while a track plays asks nothing, since playback goes on.
    CHECK(step("清除列表", [&] { click(ID_BUTTON7_CLEAR); }) == States{});
    // The track plays to its end; with the list emptied playback stops there.
    CHECK(step("the end of the track", [&] {
              media.hearTheEnd(); // told on the window's thread
              pump();
          }) == released);
    // After the end with an empty list, playback has stopped.
    CHECK(app.transport().status() == Transport::Status::Stopped);

    store.appendEntry("C:\\音乐\\", "三.mp3");
    store.setTrackCounter(1);
    w.window.playlistBox().appendItem("1.三.mp3");
    CHECK(step("a click on an item", [&] { leftClick(w.list(), centre(item)); }) == awake);
    // Destroying the inhibitor while a track plays releases the request.
    CHECK(step("the player ends while playing", [&] { inhibitor.reset(); }) == released);
    // Stopped so that no tick reaches a later test.
    w.window.progressTimer().setInterval(0);
}

// DOCTEST_CONFIG_IMPLEMENT gives no main of its own, so this one runs the tests with the command
// line's doctest options.
int main(int argc, char** argv)
{
    doctest::Context context(argc, argv);
    return context.run();
}
