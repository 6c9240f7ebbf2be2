#include "ui/win32/desktop/Win32TaskbarButton.h"

#include "app/PlayerApp.h"
#include "media/WasapiLibrary.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <vector>

namespace {

using Command = PlayerApp::MediaCommand;
using Status = Transport::Status;

constexpr UINT_PTR SubclassId = 0x5442; // "TB"

enum class Glyph { Previous, Play, Pause, Next };

// Whether the point (u, v) of the unit square, v downwards, is ink in the glyph.
bool inked(Glyph glyph, double u, double v)
{
    // A triangle pointing right, its flat side at `left`, its tip at `tip`, half as high as it is long + a
    // bit.
    auto triangle = [&](double left, double tip) {
        return u >= left && u <= tip && std::abs(v - 0.5) <= 0.32 * (tip - u) / (tip - left);
    };
    auto bar = [&](double left, double right) { return u >= left && u <= right && v >= 0.18 && v <= 0.82; };
    switch (glyph) {
    case Glyph::Play:
        return triangle(0.3, 0.78);
    case Glyph::Pause:
        return bar(0.26, 0.42) || bar(0.58, 0.74);
    case Glyph::Next:
        return triangle(0.2, 0.64) || bar(0.66, 0.8);
    case Glyph::Previous:
        u = 1.0 - u;
        return triangle(0.2, 0.64) || bar(0.66, 0.8);
    }
    return false;
}

// A white glyph on a transparent ground, as the thumbnail buttons show theirs: a monochrome icon, whose mask
// holds the AND bits (1: transparent) over the XOR bits (1: white).
HICON makeIcon(Glyph glyph, int size)
{
    const int stride = (size + 15) / 16 * 2; // a monochrome bitmap's rows are whole 16-bit words
    std::vector<BYTE> bits(std::size_t(stride) * size * 2, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool ink = inked(glyph, (x + 0.5) / size, (y + 0.5) / size);
            const BYTE bit = BYTE(0x80 >> (x % 8));
            bits[std::size_t(y) * stride + x / 8] |= ink ? 0 : bit;
            bits[std::size_t(y + size) * stride + x / 8] |= ink ? bit : 0;
        }
    HBITMAP mask = CreateBitmap(size, size * 2, 1, 1, bits.data());
    if (!mask)
        return nullptr;
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    return icon;
}

} // namespace

Win32TaskbarButton::Win32TaskbarButton(HWND window, PlayerApp& app, TaskbarListFactory makeTaskbarList)
    : m_window(window), m_app(app), m_makeTaskbarList(std::move(makeTaskbarList))
{
    const int size = GetSystemMetrics(SM_CXSMICON) > 0 ? GetSystemMetrics(SM_CXSMICON) : 16;
    m_previousIcon = makeIcon(Glyph::Previous, size);
    m_playIcon = makeIcon(Glyph::Play, size);
    m_pauseIcon = makeIcon(Glyph::Pause, size);
    m_nextIcon = makeIcon(Glyph::Next, size);
    m_buttonCreatedMessage = RegisterWindowMessageW(L"TaskbarButtonCreated");
    SetWindowSubclass(m_window, subclassProc, SubclassId, reinterpret_cast<DWORD_PTR>(this));
    // Raised after every event of the window, each tick of the seconds count and each media command.
    m_app.changed.connect([this] { showPlayback(); });
}

Win32TaskbarButton::~Win32TaskbarButton()
{
    m_app.changed.connect(nullptr);
    if (IsWindow(m_window))
        RemoveWindowSubclass(m_window, subclassProc, SubclassId);
    releaseTaskbarList();
    for (HICON icon : {m_previousIcon, m_playIcon, m_pauseIcon, m_nextIcon})
        if (icon)
            DestroyIcon(icon);
}

ITaskbarList3* Win32TaskbarButton::systemTaskbarList()
{
    const WasapiLibrary& com = WasapiLibrary::get();
    if (!com.CoCreateInstance)
        return nullptr;
    // The window's thread stays in its apartment until the process ends (an apartment of another kind that
    // the thread already joined serves as well).
    static const HRESULT joined = com.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    (void)joined;
    ITaskbarList3* list = nullptr;
    if (FAILED(com.CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                    reinterpret_cast<void**>(&list))) ||
        !list)
        return nullptr;
    if (FAILED(list->HrInit())) {
        list->Release();
        return nullptr;
    }
    return list;
}

void Win32TaskbarButton::releaseTaskbarList()
{
    if (m_taskbarList)
        m_taskbarList->Release();
    m_taskbarList = nullptr;
    m_progressState = -1;
    m_buttonsShown = -1;
    m_buttonsAdded = false;
}

void Win32TaskbarButton::taskbarButtonCreated()
{
    // A new button, after Explorer restarted too: what the old list held is gone with the old taskbar.
    releaseTaskbarList();
    m_taskbarList = m_makeTaskbarList ? m_makeTaskbarList() : nullptr;
    if (!m_taskbarList)
        return;
    THUMBBUTTON buttons[3] = {};
    const int shown = fillButtons(buttons, THB_ICON | THB_TOOLTIP | THB_FLAGS);
    // Refused (buttons this taskbar button already holds, say), the buttons are left alone and the progress
    // is shown all the same.
    m_buttonsAdded = SUCCEEDED(m_taskbarList->ThumbBarAddButtons(m_window, 3, buttons));
    m_buttonsShown = shown;
    showPlayback();
}

bool Win32TaskbarButton::buttonClicked(UINT id)
{
    switch (id) {
    case PreviousButton:
        m_app.runMediaCommand(Command::Previous);
        return true;
    case PlayPauseButton:
        m_app.runMediaCommand(Command::PlayPause);
        return true;
    case NextButton:
        m_app.runMediaCommand(Command::Next);
        return true;
    default:
        return false;
    }
}

void Win32TaskbarButton::showPlayback()
{
    if (!m_taskbarList)
        return;
    showProgress();
    showButtons();
}

void Win32TaskbarButton::showProgress()
{
    const Transport& transport = m_app.transport();
    const Status status = transport.status();
    const int state = status == Status::Playing  ? TBPF_NORMAL
                      : status == Status::Paused ? TBPF_PAUSED
                                                 : TBPF_NOPROGRESS;
    if (state != TBPF_NOPROGRESS) {
        // A length not known yet shows an empty bar.
        const ULONGLONG total =
            std::max<ULONGLONG>(1, ULONGLONG(std::max(0, transport.lengthSeconds())) * 1000);
        const ULONGLONG done = std::min<ULONGLONG>(total, ULONGLONG(std::max(0, transport.positionMs())));
        // A bar that showed no progress holds no value; between playing and paused the value stays.
        const bool shownBefore = m_progressState == TBPF_NORMAL || m_progressState == TBPF_PAUSED;
        if (!shownBefore || done != m_progressDone || total != m_progressTotal)
            m_taskbarList->SetProgressValue(m_window, done, total);
        m_progressDone = done;
        m_progressTotal = total;
    }
    // After the value: a value set on a bar with no progress would switch it to normal.
    if (state != m_progressState)
        m_taskbarList->SetProgressState(m_window, TBPFLAG(state));
    m_progressState = state;
}

int Win32TaskbarButton::fillButtons(THUMBBUTTON (&buttons)[3], DWORD mask) const
{
    const Transport& transport = m_app.transport();
    const bool playing = transport.status() == Status::Playing;
    const bool hasItems = transport.hasItems();
    const UINT ids[3] = {PreviousButton, PlayPauseButton, NextButton};
    const HICON icons[3] = {m_previousIcon, playing ? m_pauseIcon : m_playIcon, m_nextIcon};
    const wchar_t* tips[3] = {L"上一首", playing ? L"暂停" : L"播放", L"下一首"};
    for (int i = 0; i < 3; ++i) {
        buttons[i].dwMask = THUMBBUTTONMASK(mask);
        buttons[i].iId = ids[i];
        buttons[i].hIcon = icons[i];
        // With nothing to play, the three buttons would do nothing.
        buttons[i].dwFlags = hasItems ? THBF_ENABLED : THBF_DISABLED;
        wcsncpy(buttons[i].szTip, tips[i], std::size(buttons[i].szTip) - 1);
    }
    return (playing ? 1 : 0) + (hasItems ? 2 : 0);
}

void Win32TaskbarButton::showButtons()
{
    THUMBBUTTON buttons[3] = {};
    // The icon and tooltip of the middle button, the flags of all three.
    const int shown = fillButtons(buttons, THB_ICON | THB_TOOLTIP | THB_FLAGS);
    if (!m_buttonsAdded || shown == m_buttonsShown)
        return;
    m_taskbarList->ThumbBarUpdateButtons(m_window, 3, buttons);
    m_buttonsShown = shown;
}

LRESULT CALLBACK Win32TaskbarButton::subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                                  UINT_PTR, DWORD_PTR self)
{
    auto* button = reinterpret_cast<Win32TaskbarButton*>(self);
    if (message == button->m_buttonCreatedMessage && button->m_buttonCreatedMessage != 0) {
        button->taskbarButtonCreated();
        return 0;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == THBN_CLICKED && button->buttonClicked(LOWORD(wParam)))
        return 0;
    return DefSubclassProc(window, message, wParam, lParam);
}
