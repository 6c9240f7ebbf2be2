// The window's own handlers: the set-up after creation, the way out, the tray and the two boxes; and the
// event table that takes every event of the window to its one handler.
#include "CorePlayer.h"

#include <doctest/doctest.h>

#include <functional>

// Builds a PlayerApp over a fake window, store and media player, or a full CorePlayer, and checks
// the window's own behaviour. It covers what construction sets up, how 退出 closes the window, how
// 托盘图标 and the notification area hide, minimise and restore it, and what the two 帮助 boxes say. The
// last case raises each window event in turn from the same start, two entries with the second
// playing five ticks in. It checks one visible effect per event, so a handler bound to the wrong
// event fails its row.
TEST_CASE("the set-up runs once the window is complete, before any event")
{
    FakeWindow window;
    PlaylistStore store;
    FakeMediaPlayer media;
    // Checked before the app exists, so the changes below are shown to come from constructing
    // PlayerApp.
    REQUIRE(window.slider.enabled);
    REQUIRE_FALSE(window.styled);

    PlayerApp app(window, store, media);
    CHECK(window.styled);
    CHECK_FALSE(window.slider.enabled);
    CHECK(window.dialog.filter() == "音频文件(*.mp3)|*.mp3");
    CHECK(window.outerSize == std::pair{316, 403});
    // Everything else stays as the window was made.
    CHECK(window.timer.interval() == 0);
    CHECK(window.slider.position() == 1);
    // 10 is the fake slider's own maximum, which the set-up leaves alone.
    CHECK(window.slider.maximumPosition() == 10);
    CHECK(window.list.itemCount() == 0);
    CHECK(window.list.selection() == -1);
    CHECK(window.dialog.showings == 0);
    // Constructing the app makes no media call and writes nothing to the store.
    CHECK(media.takeCalls().empty());
    CHECK(store.entryCount() == 0);
    CHECK(store.trackCounter() == 0);
}

TEST_CASE("退出, by the button or the menu, closes the window and nothing else")
{
    CorePlayer p;
    p.addTracks({"a.mp3"});
    p.startTrack(0, 100);
    SUBCASE("button") { p.window.exitButtonClicked.raise(); }
    SUBCASE("menu") { p.window.exitMenuPicked.raise(); }
    // Either route closes the window.
    CHECK(p.window.closed);
    // No stop, the timer as it was, the playlist kept until the loop has returned.
    CHECK(p.media.takeCalls().empty());
    CHECK(p.timer().interval() == 1000);
    // The one entry added before is still in the store after the close.
    CHECK(p.store.entryCount() == 1);
}

TEST_CASE("托盘图标 puts the window's icon into the notification area and hides the window")
{
    CorePlayer p;
    p.window.trayButtonClicked.raise();
    // One click sets the icon once, using the window's own icon, with an empty tip.
    CHECK(p.window.tray.sets == 1);
    CHECK(p.window.tray.icon == p.window.icon);
    CHECK(p.window.tray.tip.empty());
    CHECK_FALSE(p.window.shown);

    SUBCASE("a left click (code 2) brings it back; the icon stays")
    {
        p.window.tray.operation.raise(2);
        CHECK(p.window.shown);
        CHECK(p.window.tray.sets == 1);
    }
    SUBCASE("hidden again, still one icon")
    {
        p.window.tray.operation.raise(2);
        // Hiding a second time still uses the window's icon.
        p.window.trayButtonClicked.raise();
        CHECK_FALSE(p.window.shown);
        CHECK(p.window.tray.icon == p.window.icon);
    }
}

TEST_CASE("only operation code 2 brings the window back")
{
    // Code 2 comes last, after values on both sides of it and a negative one.
    for (int code : {0, 1, 3, 4, 5, -1, 2}) {
        CAPTURE(code);
        CorePlayer p;
        p.window.trayButtonClicked.raise();
        p.window.tray.operation.raise(code);
        CHECK(p.window.shown == (code == 2));
    }
}

TEST_CASE("a left click on the tray icon while the window shows changes nothing")
{
    CorePlayer p;
    // Minimised but still shown: code 2 neither hides it nor restores it from the minimised state.
    p.window.minimizeWindow();
    p.window.tray.operation.raise(2);
    CHECK(p.window.shown);
    CHECK(p.window.minimized);
}

TEST_CASE("without a notification area 托盘图标 minimises instead of losing the window")
{
    CorePlayer p;
    p.window.tray.available = false;
    p.window.trayButtonClicked.raise();
    CHECK(p.window.shown);
    CHECK(p.window.minimized);
    // With no notification area, no icon is set at all.
    CHECK(p.window.tray.sets == 0);
}

TEST_CASE("a notification area gone with the icon never strands the window")
{
    CorePlayer p;
    SUBCASE("hidden: it comes back minimised, the icon still set")
    {
        p.window.trayButtonClicked.raise();
        // Losing the area while hidden brings the window back minimised, without setting the icon
        // again.
        p.window.tray.lost.raise();
        CHECK(p.window.shown);
        CHECK(p.window.minimized);
        CHECK(p.window.tray.sets == 1);
    }
    SUBCASE("shown: nothing changes")
    {
        p.window.trayButtonClicked.raise();
        p.window.tray.operation.raise(2);
        // Restored by code 2 first, so the loss finds the window shown and leaves it as it is.
        p.window.tray.lost.raise();
        CHECK(p.window.shown);
        CHECK_FALSE(p.window.minimized);
    }
}

TEST_CASE("a notification area that does not take the icon: 托盘图标 minimises, the window stays reachable")
{
    CorePlayer p;
    // The icon is offered once and refused, so the window is minimised instead of hidden.
    p.window.tray.takesIcon = false;
    p.window.trayButtonClicked.raise();
    CHECK(p.window.tray.sets == 1);
    CHECK(p.window.shown);
    CHECK(p.window.minimized);
}

TEST_CASE("the boxes of the 帮助 menu say exactly their texts")
{
    CorePlayer p;
    SUBCASE("帮助文件")
    {
        p.window.helpMenuPicked.raise();
        // Exactly one box is required, which also makes the [0] below valid.
        REQUIRE(p.window.box.shown.size() == 1);
        CHECK(p.window.box.shown[0].first ==
              "暂无帮助信息,由于是我一个人制作，所以制作的不好，希望大家多多支持！");
        CHECK(p.window.box.shown[0].second == "帮助");
    }
    SUBCASE("作者")
    {
        p.window.authorMenuPicked.raise();
        REQUIRE(p.window.box.shown.size() == 1);
        CHECK(p.window.box.shown[0].first == "作者：木青，QQ 00000000");
        CHECK(p.window.box.shown[0].second == "作者");
    }
    // Neither box makes a media call.
    CHECK(p.media.takeCalls().empty());
}

TEST_CASE("every event reaches its one handler")
{
    struct Row
    {
        const char* event;
        // Raises the event on a prepared player.
        std::function<void(CorePlayer&)> raise;
        // Returns whether the one effect of that event's handler can be seen.
        std::function<bool(CorePlayer&)> handled;
    };
    // Each starts from two entries, the second playing at second 5 of 100.
    const Row rows[] = {
        {"按钮1 退出", [](CorePlayer& p) { p.window.exitButtonClicked.raise(); },
         [](CorePlayer& p) { return p.window.closed; }},
        {"文件/退出", [](CorePlayer& p) { p.window.exitMenuPicked.raise(); },
         [](CorePlayer& p) { return p.window.closed; }},
        {"按钮3 打开", [](CorePlayer& p) { p.addThroughDialog("/m/x.mp3"); },
         [](CorePlayer& p) { return p.list().itemCount() == 3; }},
        {"文件/打开",
         [](CorePlayer& p) {
             p.window.dialog.nextChoice = "/m/x.mp3";
             p.window.openMenuPicked.raise();
         },
         [](CorePlayer& p) { return p.list().itemCount() == 3; }},
        {"按钮5 托盘图标", [](CorePlayer& p) { p.window.trayButtonClicked.raise(); },
         [](CorePlayer& p) { return !p.window.shown; }},
        {"帮助/作者", [](CorePlayer& p) { p.window.authorMenuPicked.raise(); },
         [](CorePlayer& p) { return p.window.box.shown.size() == 1 && p.window.box.shown[0].second == "作者"; }},
        {"帮助/帮助文件", [](CorePlayer& p) { p.window.helpMenuPicked.raise(); },
         [](CorePlayer& p) { return p.window.box.shown.size() == 1 && p.window.box.shown[0].second == "帮助"; }},
        {"按钮6 删除", [](CorePlayer& p) { p.window.deleteButtonClicked.raise(); },
         [](CorePlayer& p) { return p.list().itemCount() == 1; }},
        {"按钮7 清除列表", [](CorePlayer& p) { p.window.clearButtonClicked.raise(); },
         [](CorePlayer& p) { return p.list().itemCount() == 0; }},
        {"列表框1 selection", [](CorePlayer& p) { p.list().userClick(0); },
         [](CorePlayer& p) { return p.media.takeCalls() == loadCalls("a.mp3"); }},
        {"按钮2 播放", [](CorePlayer& p) { p.window.playButtonClicked.raise(); },
         [](CorePlayer& p) { return p.media.takeCalls() == Calls{"position", "play 0"}; }},
        {"按钮4 停止", [](CorePlayer& p) { p.window.stopButtonClicked.raise(); },
         [](CorePlayer& p) { return p.media.takeCalls() == Calls{"stop"}; }},
        {"时钟1 tick", [](CorePlayer& p) { p.tick(); },
         [](CorePlayer& p) { return p.slider().position() == 7; }},
        {"滑块条1 moved", [](CorePlayer& p) { p.slider().userMoveTo(20); },
         [](CorePlayer& p) { return p.media.takeCalls() == Calls{"play 20000"}; }},
        {"tray code 2",
         [](CorePlayer& p) {
             // Hidden directly, without the tray button, so only code 2 can bring it back.
             p.window.shown = false;
             p.window.tray.operation.raise(2);
         },
         [](CorePlayer& p) { return p.window.shown; }},
    };
    for (const Row& row : rows) {
        CAPTURE(row.event);
        // A fresh player for each row, so one event's effect cannot show up in another row.
        CorePlayer p;
        p.addTracks({"a.mp3", "b.mp3"});
        p.startTrack(1, 100);
        // After five ticks the second entry stands at position 6, so one more tick in the timer
        // row gives 7.
        for (int i = 0; i < 5; ++i)
            p.tick();
        row.raise(p);
        CHECK(row.handled(p));
    }
}
