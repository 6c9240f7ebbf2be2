// The window's taskbar button under Wine, with a stand-in for the shell's ITaskbarList3 that records what the
// player asks of it: the progress following play, pause, stop and the ticks, the thumbnail buttons' clicks
// (WM_COMMAND with THBN_CLICKED, as Explorer sends them) running the media commands, the buttons added anew
// when Explorer announces another taskbar button, and no taskbar at all breaking nothing.
#include "ui/win32/WindowsApi.h" // before doctest, which includes <windows.h> with the MessageBox macro

#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

#include "FakeMediaPlayer.h"
#include "Win32TestHelpers.h"
#include "app/PlayerApp.h"
#include "playlist/PlaylistStore.h"
#include "ui/win32/Utf16.h"
#include "ui/win32/desktop/Win32TaskbarButton.h"
#include "ui/win32/window/MainWindow.h"

#include <shobjidl.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Button = Win32TaskbarButton;

// Records the progress calls as "value <done> <total>" and "state normal|paused|none|...", and keeps the
// thumbnail buttons as the taskbar would show them.
class StandInTaskbarList : public ITaskbarList3
{
public:
    struct Shown
    {
        std::string tip;
        HICON icon = nullptr;
        bool enabled = false;
    };

    // The answer ThumbBarAddButtons gives; a failing value still counts the call in adds but keeps
    // no buttons, which is how a taskbar that refuses the buttons is modelled.
    HRESULT addResult = S_OK;
    // Starts at 1 for the test's own hold; AddRef and Release only count, so checks read 2 while
    // the button holds the list and 1 once it lets go, and nothing is freed since the object lives
    // in Player.
    ULONG references = 1;
    int adds = 0;
    int updates = 0;
    std::vector<std::string> progress;
    // Entry i is the button with id i + 1, so id 1 is buttons[0]; the size is set only by the last
    // successful add, and apply requires every id to fit it.
    std::vector<Shown> buttons; // by id - 1
    // Player sets this once the window is shown; named() clears it on any call with a different
    // HWND, so a later check that it still equals the handle proves every call named the player's
    // window.
    HWND window = nullptr;      // the window every call named; nullptr after a call naming another

    // The progress calls since the last take, joined by ", ".
    std::string takeProgress()
    {
        // std::exchange empties progress before the loop reads the old calls, so the next take
        // starts fresh; {"value 0 185000", "state normal"} gives "value 0 185000, state normal",
        // and no calls give "".
        std::string joined;
        for (const std::string& call : std::exchange(progress, {}))
            joined += (joined.empty() ? "" : ", ") + call;
        return joined;
    }

    // Asking for any other interface gets a null pointer and E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    // The calls the tests never look at answer E_NOTIMPL or S_OK and leave no record.
    HRESULT STDMETHODCALLTYPE HrInit() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return E_NOTIMPL; }
    // Done and total are kept as sent, so a 185 s track shows here as 185000.
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND hwnd, ULONGLONG done, ULONGLONG total) override
    {
        named(hwnd);
        progress.push_back("value " + std::to_string(done) + " " + std::to_string(total));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND hwnd, TBPFLAG state) override
    {
        named(hwnd);
        // Any flag besides these three, such as TBPF_ERROR, records "state other", which no check
        // expects.
        progress.push_back(state == TBPF_NORMAL       ? "state normal"
                           : state == TBPF_PAUSED     ? "state paused"
                           : state == TBPF_NOPROGRESS ? "state none"
                                                      : "state other");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND hwnd, UINT count, LPTHUMBBUTTON added) override
    {
        named(hwnd);
        // Counted before the failure check, so a refused add still shows in adds.
        ++adds;
        if (FAILED(addResult))
            return addResult;
        // A successful add replaces the whole row with count blank entries before apply fills
        // them, so a second add after Explorer restarts does not keep the old tips.
        buttons.assign(count, {});
        apply(count, added);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND hwnd, UINT count, LPTHUMBBUTTON changed) override
    {
        named(hwnd);
        // No resize here: after a refused add the row is empty, so any update would fail the
        // REQUIRE in apply.
        ++updates;
        apply(count, changed);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return E_NOTIMPL; }

private:
    void named(HWND hwnd)
    {
        if (hwnd != window)
            window = nullptr;
    }
    // Only the fields named in dwMask change, as on the real taskbar: the tip is converted from
    // UTF-16, the icon handle is kept as given, and a button counts as enabled unless
    // THBF_DISABLED is set.
    void apply(UINT count, const THUMBBUTTON* changed)
    {
        for (UINT i = 0; i < count; ++i) {
            // REQUIRE ends the test case at an out-of-range id instead of writing past the vector.
            REQUIRE(changed[i].iId >= 1);
            REQUIRE(changed[i].iId <= buttons.size());
            Shown& shown = buttons[changed[i].iId - 1];
            if (changed[i].dwMask & THB_TOOLTIP)
                shown.tip = Utf16::toUtf8(changed[i].szTip);
            if (changed[i].dwMask & THB_ICON)
                shown.icon = changed[i].hIcon;
            if (changed[i].dwMask & THB_FLAGS)
                shown.enabled = !(changed[i].dwFlags & THBF_DISABLED);
        }
    }
};

// The core on the real window, three tracks of 185 s listed, and the taskbar button listening.
struct Player
{
    // Members are built in declaration order, so the window, store and media exist before app
    // takes them, and the button is made last, in the constructor body.
    MainWindow window{GetModuleHandleW(nullptr)};
    PlaylistStore store;
    FakeMediaPlayer media;
    PlayerApp app{window, store, media};
    StandInTaskbarList taskbar;
    int made = 0;
    bool noTaskbar = false;
    // Held in an optional so a subcase can destroy the button alone and see the list released
    // while the rest of Player lives on.
    std::optional<Win32TaskbarButton> button;

    Player()
    {
        // Every call of the factory counts in made; without a taskbar it returns nullptr,
        // otherwise it calls AddRef before handing the list out, so after one announcement
        // references reads 2.
        button.emplace(window.handle(), app, [this]() -> ITaskbarList3* {
            ++made;
            if (noTaskbar)
                return nullptr;
            taskbar.AddRef();
            return &taskbar;
        });
        // Shown and its queue pumped before taskbar.window is set, so only calls from here on are
        // tracked.
        window.show();
        pump();
        taskbar.window = window.handle();
        // Reported in the progress total as 185000, e.g. "value 0 185000".
        media.m_length = 185;
    }
    // The progress timer is stopped before the members go.
    ~Player() { window.progressTimer().setInterval(0); }
    void list(int count)
    {
        // Track i gets the name "i.mp3" in the same folder and the counter i, and the list box
        // shows "i.i.mp3"; list(2) shows "1.1.mp3" and "2.2.mp3".
        for (int i = 1; i <= count; ++i) {
            const std::string name = std::to_string(i) + ".mp3";
            store.appendEntry("C:\\音乐\\", name);
            store.setTrackCounter(i);
            window.playlistBox().appendItem(std::to_string(i) + "." + name);
        }
    }
    LRESULT buttonCreated()
    {
        // RegisterWindowMessageW gives the same number for the same name, so this is the message
        // the window listens for; the window's answer is returned.
        return SendMessageW(window.handle(), RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
    }
    LRESULT click(UINT id)
    {
        // The button id goes in the low word and THBN_CLICKED in the high word, which is how a
        // thumbnail click differs from a menu pick with the same id.
        return SendMessageW(window.handle(), WM_COMMAND, MAKEWPARAM(id, THBN_CLICKED), 0);
    }
    // A tick of the seconds count, as the timer raises it when due.
    void tick() { window.progressTimer().tick.raise(); }
    // LB_GETCURSEL answers -1 when nothing is selected.
    int selection() { return int(SendMessageW(window.playlistBox().handle(), LB_GETCURSEL, 0, 0)); }
};

} // namespace

TEST_CASE("the taskbar list is made only when Explorer announces the button, and the buttons are added then")
{
    Player p;
    p.list(3);
    // Building the button and playing do not make the list: it waits for the announcement.
    CHECK(p.made == 0);
    p.app.runMediaCommand(PlayerApp::MediaCommand::PlayPause);
    CHECK(p.made == 0);
    CHECK(p.taskbar.progress.empty());

    CHECK(p.buttonCreated() == 0);
    CHECK(p.made == 1);
    REQUIRE(p.taskbar.adds == 1);
    REQUIRE(p.taskbar.buttons.size() == 3);
    CHECK(p.taskbar.buttons[Button::PreviousButton - 1].tip == "上一首");
    CHECK(p.taskbar.buttons[Button::NextButton - 1].tip == "下一首");
    // Playing already: the middle button pauses.
    CHECK(p.taskbar.buttons[Button::PlayPauseButton - 1].tip == "暂停");
    for (const auto& shown : p.taskbar.buttons) {
        CHECK(shown.icon != nullptr);
        CHECK(shown.enabled);
    }
    // Each button has an icon of its own, checked between neighbours.
    CHECK(p.taskbar.buttons[0].icon != p.taskbar.buttons[1].icon);
    CHECK(p.taskbar.buttons[1].icon != p.taskbar.buttons[2].icon);
    // On creation the progress is sent whole: the value first, then the state.
    CHECK(p.taskbar.takeProgress() == "value 0 185000, state normal");
    CHECK(p.taskbar.window == p.window.handle());
}

TEST_CASE("the progress follows play, the ticks, pause and stop; the middle button switches with it")
{
    Player p;
    p.list(2);
    p.buttonCreated();
    // Nothing plays: no progress, the play button.
    CHECK(p.taskbar.takeProgress() == "state none");
    CHECK(p.taskbar.buttons[1].tip == "播放");
    // Kept so the check after pausing can show that the play icon comes back.
    const HICON playIcon = p.taskbar.buttons[1].icon;

    p.app.runMediaCommand(PlayerApp::MediaCommand::PlayPause);
    CHECK(p.taskbar.takeProgress() == "value 0 185000, state normal");
    CHECK(p.taskbar.buttons[1].tip == "暂停");
    CHECK(p.taskbar.buttons[1].icon != playIcon);

    p.media.m_position = 2500;
    p.tick();
    // The position is passed through in the same units as the total.
    CHECK(p.taskbar.takeProgress() == "value 2500 185000");
    p.tick(); // the same position: nothing new to show
    CHECK(p.taskbar.takeProgress() == "");

    // Taken before the pause, so the check below proves one pause makes exactly one update call.
    const int updates = p.taskbar.updates;
    p.app.runMediaCommand(PlayerApp::MediaCommand::PlayPause);
    CHECK(p.taskbar.takeProgress() == "state paused");
    CHECK(p.taskbar.buttons[1].tip == "播放");
    CHECK(p.taskbar.buttons[1].icon == playIcon);
    CHECK(p.taskbar.updates == updates + 1);

    p.media.m_position = 4000;
    p.app.runMediaCommand(PlayerApp::MediaCommand::PlayPause);
    // Resuming sends the value before the state, as on creation.
    CHECK(p.taskbar.takeProgress() == "value 4000 185000, state normal");

    // A position past a length that was only estimated fills the bar, no more.
    p.media.m_lengthIsExact = false;
    // 190000 is past the 185000 estimate; the value is capped at the total.
    p.media.m_position = 190000;
    p.tick();
    CHECK(p.taskbar.takeProgress() == "value 185000 185000");

    p.app.runMediaCommand(PlayerApp::MediaCommand::Stop);
    CHECK(p.taskbar.takeProgress() == "state none");
    CHECK(p.taskbar.buttons[1].tip == "播放");
    CHECK(p.taskbar.window == p.window.handle());
}

TEST_CASE("the thumbnail buttons' clicks run previous, play/pause and next, and an empty list disables them")
{
    Player p;
    p.buttonCreated();
    // With an empty list, all three buttons are added disabled.
    for (const auto& shown : p.taskbar.buttons)
        CHECK_FALSE(shown.enabled);
    p.list(3);
    // Clears the media log so the next check sees only what the click caused.
    p.media.takeCalls();
    CHECK(p.click(Button::PlayPauseButton) == 0);
    CHECK(p.selection() == 0);
    // With nothing selected, play opens the first track, plays it and reads the position.
    CHECK(p.media.takeCalls() == std::vector<std::string>{"open C:\\音乐\\1.mp3", "play -1", "position"});
    for (const auto& shown : p.taskbar.buttons)
        CHECK(shown.enabled);

    p.click(Button::NextButton);
    CHECK(p.selection() == 1);
    p.click(Button::PreviousButton);
    CHECK(p.selection() == 0);
    p.click(Button::PreviousButton); // wraps to the last
    CHECK(p.selection() == 2);
    CHECK(p.app.transport().status() == Transport::Status::Playing);
    p.click(Button::PlayPauseButton);
    CHECK(p.app.transport().status() == Transport::Status::Paused);
    // Only the last progress call is checked here.
    CHECK(p.taskbar.takeProgress().ends_with("state paused"));

    // Another id, or a menu pick of the same number, is no thumbnail button's.
    p.media.takeCalls();
    p.click(7);
    // The same number with a high word of 0 is a menu pick, not a thumbnail click.
    SendMessageW(p.window.handle(), WM_COMMAND, MAKEWPARAM(Button::NextButton, 0), 0);
    CHECK(p.media.takeCalls().empty());
    CHECK(p.selection() == 2);
}

TEST_CASE("a second TaskbarButtonCreated (Explorer restarted) makes the list anew and adds the buttons again")
{
    Player p;
    p.list(2);
    p.buttonCreated();
    p.app.runMediaCommand(PlayerApp::MediaCommand::PlayPause);
    p.app.runMediaCommand(PlayerApp::MediaCommand::PlayPause);
    // One hold by the test and one by the button.
    CHECK(p.taskbar.references == 2);
    p.taskbar.takeProgress();

    p.buttonCreated();
    CHECK(p.made == 2);
    CHECK(p.taskbar.adds == 2);
    CHECK(p.taskbar.references == 2); // the first list released
    // The new taskbar shows nothing yet: the progress is sent whole again.
    CHECK(p.taskbar.takeProgress() == "value 0 185000, state paused");
    CHECK(p.taskbar.buttons[1].tip == "播放");
    p.click(Button::NextButton);
    CHECK(p.selection() == 1);
}

TEST_CASE("without a taskbar, or without its buttons, nothing breaks; the list is released with the button")
{
    SUBCASE("no taskbar list")
    {
        Player p;
        // Set after construction but before the announcement; the factory reads it on each call.
        p.noTaskbar = true;
        p.list(2);
        p.buttonCreated();
        p.buttonCreated();
        CHECK(p.made == 2);
        p.app.runMediaCommand(PlayerApp::MediaCommand::PlayPause);
        p.tick();
        p.click(Button::NextButton);
        CHECK(p.selection() == 1);
        CHECK(p.taskbar.progress.empty());
        CHECK(p.taskbar.adds == 0);
    }
    SUBCASE("a taskbar that refuses the buttons")
    {
        Player p;
        p.taskbar.addResult = E_FAIL;
        p.list(2);
        p.buttonCreated();
        CHECK(p.taskbar.adds == 1);
        // The progress shows all the same; the buttons it refused are never updated.
        p.app.runMediaCommand(PlayerApp::MediaCommand::PlayPause);
        p.media.m_position = 1000;
        p.tick();
        // The first call is the creation state with nothing playing, then play's value and state,
        // then the tick's value.
        CHECK(p.taskbar.takeProgress() == "state none, value 0 185000, state normal, value 1000 185000");
        // The add failed, so switching the middle button makes no update call.
        CHECK(p.taskbar.updates == 0);
        CHECK(p.app.transport().status() == Transport::Status::Playing);
    }
    SUBCASE("the list held until the button goes")
    {
        Player p;
        p.list(1);
        p.buttonCreated();
        CHECK(p.taskbar.references == 2);
        // Resetting the optional destroys the button, which gives up its hold on the list.
        p.button.reset();
        CHECK(p.taskbar.references == 1);
        // The window and the core go on without it.
        const auto before = p.taskbar.progress.size();
        p.app.runMediaCommand(PlayerApp::MediaCommand::PlayPause);
        p.click(Button::PlayPauseButton);
        // With the button gone, nothing reaches the list any more.
        CHECK(p.taskbar.progress.size() == before);
        CHECK(p.app.transport().status() == Transport::Status::Playing);
    }
}

TEST_CASE("the system's taskbar list under Wine: whatever Wine answers, the player plays on")
{
    // Either null or a list already made and initialised, as the message below reports.
    ITaskbarList3* system = Win32TaskbarButton::systemTaskbarList();
    const std::string made = system ? "made and initialised" : "none";
    MESSAGE("Wine's CLSID_TaskbarList as ITaskbarList3: " << made);
    if (system) {
        HWND probe = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr,
                                     nullptr, nullptr, nullptr);
        // Zero-initialised, so only the flags named in dwMask and the id 1 are given.
        THUMBBUTTON one{};
        one.dwMask = THB_FLAGS;
        one.iId = 1;
        char answers[96];
        // Both HRESULTs are printed as eight hex digits; the 96-character buffer holds the whole
        // line.
        std::snprintf(answers, sizeof(answers), "ThumbBarAddButtons: 0x%08lx, SetProgressValue: 0x%08lx",
                      static_cast<unsigned long>(system->ThumbBarAddButtons(probe, 1, &one)),
                      static_cast<unsigned long>(system->SetProgressValue(probe, 1, 2)));
        MESSAGE(std::string(answers));
        DestroyWindow(probe);
        system->Release();
    }
    MainWindow window{GetModuleHandleW(nullptr)};
    PlaylistStore store;
    FakeMediaPlayer media;
    PlayerApp app{window, store, media};
    // Built without a factory, this button uses the system's list, whatever Wine returns.
    Win32TaskbarButton button{window.handle(), app};
    window.show();
    store.appendEntry("C:\\音乐\\", "1.mp3");
    store.setTrackCounter(1);
    window.playlistBox().appendItem("1.1.mp3");
    SendMessageW(window.handle(), RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
    SendMessageW(window.handle(), WM_COMMAND, MAKEWPARAM(Button::PlayPauseButton, THBN_CLICKED), 0);
    CHECK(app.transport().status() == Transport::Status::Playing);
    window.progressTimer().tick.raise();
    // A second announcement under Wine, then a click, must still pause.
    SendMessageW(window.handle(), RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
    SendMessageW(window.handle(), WM_COMMAND, MAKEWPARAM(Button::PlayPauseButton, THBN_CLICKED), 0);
    CHECK(app.transport().status() == Transport::Status::Paused);
    pump();
    CHECK(IsWindow(window.handle()));
    // Stops the timer before the window goes, as Player's destructor does.
    window.progressTimer().setInterval(0);
}

int main(int argc, char** argv)
{
    // DOCTEST_CONFIG_IMPLEMENT leaves main to this file, which hands the command line to doctest.
    doctest::Context context(argc, argv);
    return context.run();
}
