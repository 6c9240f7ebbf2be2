// The commands of the desktop's media controls (media keys, a media panel): what each does from each state
// of playback, and that none of them raises an event that only the user raises.
#include "CorePlayer.h"

#include <doctest/doctest.h>

#include <climits>
#include <functional>

namespace {

using Status = Transport::Status;

// Brings a player with the tracks a, b and c into a named state. The slider's maximum is 100 throughout.
void enterState(CorePlayer& p, const std::string& state)
{
    if (state == "empty")
        return;
    if (state == "idle, items, none selected") {
        p.addTracks({"a.mp3", "b.mp3", "c.mp3"});
        return;
    }
    p.addTracks({"a.mp3", "b.mp3", "c.mp3"});
    p.startTrack(1, 100);
    for (int i = 0; i < 4; ++i)
        p.tick(); // the slider at 5
    p.media.m_position = 4321;
    if (state == "playing b")
        return;
    if (state == "playing b, list emptied") {
        p.window.clearButtonClicked.raise();
        return;
    }
    if (state == "paused in b") {
        p.app.transport().Pause();
        return;
    }
    if (state == "stopped, b selected") {
        p.window.stopButtonClicked.raise();
        p.media.m_position = 0;
        return;
    }
    if (state == "stopped, none selected") {
        p.window.stopButtonClicked.raise();
        p.window.clearButtonClicked.raise();
        p.addTracks({"a.mp3", "b.mp3", "c.mp3"});
        p.media.m_position = 0;
        return;
    }
    if (state == "playing c, the last") {
        p.list().userClick(2);
        return;
    }
    if (state == "playing a, the first") {
        p.list().userClick(0);
        return;
    }
    FAIL("unknown state " << state);
}

void runCommand(CorePlayer& p, const std::string& command)
{
    using Command = PlayerApp::MediaCommand;
    if (command == "PlayPause")
        p.app.runMediaCommand(Command::PlayPause);
    else if (command == "Play")
        p.app.runMediaCommand(Command::Play);
    else if (command == "Pause")
        p.app.runMediaCommand(Command::Pause);
    else if (command == "Next")
        p.app.runMediaCommand(Command::Next);
    else if (command == "Previous")
        p.app.runMediaCommand(Command::Previous);
    else if (command == "Stop")
        p.app.runMediaCommand(Command::Stop);
    else if (command == "Seek 42")
        p.app.transport().SeekToSecond(42);
    else
        FAIL("unknown command " << command);
}

} // namespace

TEST_CASE("each media command from each state of playback")
{
    struct Row
    {
        const char* state;
        const char* command;
        Calls calls;        // what the media player is asked, "" entries left out
        int selection;      // afterwards
        int sliderPosition; // afterwards
        Status status;      // afterwards; Playing means the timer ticks and the slider is enabled
    };
    const Calls none;
    const Row rows[] = {
        // Play/Pause
        {"playing b", "PlayPause", {"pause"}, 1, 5, Status::Paused},
        {"paused in b", "PlayPause", {"position", "play 4321"}, 1, 5, Status::Playing},
        {"stopped, b selected", "PlayPause", {"position", "play 0"}, 1, 1, Status::Playing},
        {"stopped, none selected", "PlayPause", loadCalls("a.mp3"), 0, 1, Status::Playing},
        {"idle, items, none selected", "PlayPause", loadCalls("a.mp3"), 0, 1, Status::Playing},
        {"empty", "PlayPause", none, -1, 1, Status::Stopped},
        {"playing b, list emptied", "PlayPause", {"pause"}, -1, 5, Status::Paused},
        // Play only plays
        {"playing b", "Play", none, 1, 5, Status::Playing},
        {"paused in b", "Play", {"position", "play 4321"}, 1, 5, Status::Playing},
        {"stopped, none selected", "Play", loadCalls("a.mp3"), 0, 1, Status::Playing},
        {"empty", "Play", none, -1, 1, Status::Stopped},
        // Pause only pauses
        {"playing b", "Pause", {"pause"}, 1, 5, Status::Paused},
        {"paused in b", "Pause", none, 1, 5, Status::Paused},
        {"stopped, b selected", "Pause", none, 1, 1, Status::Stopped},
        {"empty", "Pause", none, -1, 1, Status::Stopped},
        // Stop is 停止, also from a pause
        {"paused in b", "Stop", {"stop"}, 1, 1, Status::Stopped},
        {"playing b", "Stop", {"stop"}, 1, 1, Status::Stopped},
        // Next and Previous play from the beginning, wrapping at the ends, from any state
        {"playing b", "Next", loadCalls("c.mp3"), 2, 1, Status::Playing},
        {"playing c, the last", "Next", loadCalls("a.mp3"), 0, 1, Status::Playing},
        {"paused in b", "Next", loadCalls("c.mp3"), 2, 1, Status::Playing},
        {"stopped, b selected", "Next", loadCalls("c.mp3"), 2, 1, Status::Playing},
        {"stopped, none selected", "Next", loadCalls("a.mp3"), 0, 1, Status::Playing},
        {"playing b", "Previous", loadCalls("a.mp3"), 0, 1, Status::Playing},
        {"playing a, the first", "Previous", loadCalls("c.mp3"), 2, 1, Status::Playing},
        {"stopped, none selected", "Previous", loadCalls("c.mp3"), 2, 1, Status::Playing},
        {"paused in b", "Previous", loadCalls("a.mp3"), 0, 1, Status::Playing},
        {"empty", "Next", none, -1, 1, Status::Stopped},
        {"empty", "Previous", none, -1, 1, Status::Stopped},
        {"playing b, list emptied", "Next", none, -1, 5, Status::Playing},
        // A seek is the user's move of the slider, and only while the user could make it
        {"playing b", "Seek 42", {"play 42000"}, 1, 42, Status::Playing},
        {"playing b, list emptied", "Seek 42", {"play 42000"}, -1, 42, Status::Playing},
        {"paused in b", "Seek 42", none, 1, 5, Status::Paused},
        {"stopped, b selected", "Seek 42", none, 1, 1, Status::Stopped},
    };
    for (const Row& row : rows) {
        CAPTURE(row.state);
        CAPTURE(row.command);
        CorePlayer p;
        enterState(p, row.state);
        p.media.m_length = 100;
        p.media.takeCalls();
        int changes = 0;
        p.app.changed.connect([&changes] { ++changes; });
        int seeks = 0;
        p.app.seekedByUser.connect([&seeks] { ++seeks; });

        runCommand(p, row.command);

        CHECK(p.media.takeCalls() == row.calls);
        CHECK(p.list().selection() == row.selection);
        CHECK(p.slider().position() == row.sliderPosition);
        CHECK(p.app.transport().status() == row.status);
        const bool playing = row.status == Status::Playing;
        CHECK(p.timer().interval() == (playing ? 1000 : 0));
        CHECK(p.slider().enabled == playing);
        // A command is not an event of the window: neither the list's selection event nor the slider's move
        // ran (their handlers would have asked the media player again, and the move would count as the
        // user's seek); a media command is announced once.
        CHECK(seeks == 0);
        CHECK(changes == (std::string(row.command).starts_with("Seek") ? 0 : 1));
        CHECK(p.invariantsHold());
    }
}

TEST_CASE("a pause holds the count; the resume counts on from the second it held")
{
    CorePlayer p;
    enterState(p, "playing b");
    p.app.transport().Pause();
    for (int i = 0; i < 3; ++i)
        p.tick(); // a stopped timer does not tick
    CHECK(p.slider().position() == 5);

    SUBCASE("by Play/Pause") { p.app.transport().PlayPause(); }
    SUBCASE("by 播放") { p.window.playButtonClicked.raise(); }
    CHECK(p.media.takeCalls() == Calls{"pause", "position", "play 4321"});
    CHECK(p.app.transport().status() == Status::Playing);
    p.tick();
    CHECK(p.slider().position() == 6);
}

TEST_CASE("whatever plays or stops a paused track ends the pause")
{
    const char* actions[] = {"click", "停止", "播放", "end of track"};
    for (const std::string action : actions) {
        CAPTURE(action);
        CorePlayer p;
        enterState(p, "paused in b");
        Status expected = Status::Playing;
        if (action == "click")
            p.list().userClick(0);
        else if (action == "停止") {
            p.window.stopButtonClicked.raise();
            expected = Status::Stopped;
        } else if (action == "播放")
            p.window.playButtonClicked.raise();
        else {
            // 播放, and the track plays on to its end: the next one is not paused.
            p.window.playButtonClicked.raise();
            for (int i = 0; i < 100; ++i)
                p.tick();
            CHECK(p.list().selection() == 2);
        }
        CHECK(p.app.transport().status() == expected);
    }
    SUBCASE("editing the list leaves the pause as it is")
    {
        CorePlayer p;
        enterState(p, "paused in b");
        p.window.deleteButtonClicked.raise();
        p.window.clearButtonClicked.raise();
        CHECK(p.app.transport().status() == Status::Paused);
        CHECK(p.app.transport().loadedTrack().name == "b.mp3");
    }
}

TEST_CASE("the loaded track: its path and name, and a new number for every load")
{
    CorePlayer p;
    CHECK(p.app.transport().loadedTrack().number == 0);
    CHECK(p.app.transport().loadedTrack().path.empty());
    p.addTracks({"a.mp3", "子夜.mp3"});
    p.startTrack(1, 3);
    CHECK(p.app.transport().loadedTrack().path == "/music/子夜.mp3");
    CHECK(p.app.transport().loadedTrack().name == "子夜.mp3");
    CHECK(p.app.transport().loadedTrack().number == 1);
    p.media.hearTheEnd(); // the end of the track: a is loaded
    p.window.runPosted();
    CHECK(p.app.transport().loadedTrack().name == "a.mp3");
    CHECK(p.app.transport().loadedTrack().number == 2);
    p.list().userClick(0); // the same item again is a new load
    CHECK(p.app.transport().loadedTrack().number == 3);
    // Deleting the playing entry leaves the loaded track as it is.
    p.window.deleteButtonClicked.raise();
    CHECK(p.app.transport().loadedTrack().path == "/music/a.mp3");
}

TEST_CASE("a seek of any size is held within the slider's range")
{
    for (int64_t second : {int64_t{INT64_MIN}, int64_t{-5}, int64_t{0}, int64_t{INT_MAX} + 1, int64_t{INT64_MAX}}) {
        CAPTURE(second);
        CorePlayer p;
        enterState(p, "playing b");
        p.media.takeCalls();
        p.app.transport().SeekToSecond(second);
        const int expected = second <= 1 ? 1 : 100;
        CHECK(p.slider().position() == expected);
        CHECK(p.media.takeCalls() == Calls{"play " + std::to_string(expected * 1000)});
    }
}

TEST_CASE("the window's events are announced after they are handled; a seek by the user also as a seek")
{
    CorePlayer p;
    std::vector<std::string> heard;
    p.app.changed.connect([&] { heard.push_back("changed " + std::to_string(int(p.app.transport().status()))); });
    p.app.seekedByUser.connect([&] { heard.push_back("seeked"); });
    p.addTracks({"a.mp3"});
    p.startTrack(0, 100);
    p.tick();
    p.slider().userMoveTo(30);
    p.window.stopButtonClicked.raise();
    const std::string playing = "changed " + std::to_string(int(Status::Playing));
    const std::string stopped = "changed " + std::to_string(int(Status::Stopped));
    CHECK(heard == std::vector<std::string>{stopped, playing, playing, "seeked", playing, stopped});
}

TEST_CASE("playing starting and stopping is announced once each, after the change")
{
    CorePlayer p;
    std::vector<std::string> heard;
    p.app.changed.connect([&] { heard.push_back("changed"); });
    p.app.playingChanged.connect([&](bool playing) {
        CHECK(p.app.isPlaying() == playing);
        heard.push_back(playing ? "playing" : "not playing");
    });
    // Each step, and what it announces beyond `changed`.
    const auto step = [&](const char* name, const std::function<void()>& action) {
        CAPTURE(name);
        heard.clear();
        action();
        std::vector<std::string> beyond;
        for (const std::string& h : heard)
            if (h != "changed")
                beyond.push_back(h);
        CHECK((heard.empty() || heard.front() == "changed"));
        return beyond;
    };
    using Heard = std::vector<std::string>;
    CHECK(!p.app.isPlaying());
    CHECK(step("add", [&] { p.addTracks({"a.mp3", "b.mp3"}); }) == Heard{});
    CHECK(step("click", [&] { p.startTrack(0, 3); }) == Heard{"playing"});
    CHECK(step("tick", [&] { p.tick(); }) == Heard{});
    CHECK(step("another item", [&] { p.list().userClick(1); }) == Heard{});
    CHECK(step("Pause", [&] { p.app.runMediaCommand(PlayerApp::MediaCommand::Pause); }) ==
          Heard{"not playing"});
    CHECK(!p.app.isPlaying());
    CHECK(step("Pause again", [&] { p.app.runMediaCommand(PlayerApp::MediaCommand::Pause); }) == Heard{});
    CHECK(step("播放", [&] { p.window.playButtonClicked.raise(); }) == Heard{"playing"});
    CHECK(step("停止", [&] { p.window.stopButtonClicked.raise(); }) == Heard{"not playing"});
    CHECK(step("Play", [&] { p.app.runMediaCommand(PlayerApp::MediaCommand::Play); }) == Heard{"playing"});
    CHECK(step("清除列表", [&] { p.window.clearButtonClicked.raise(); }) == Heard{});
    CHECK(p.app.isPlaying());
    // The track plays to its end; with the list empty playback stops there.
    CHECK(step("the end heard", [&] {
              p.media.hearTheEnd();
              p.window.runPosted();
          }) == Heard{"not playing"});
    CHECK(p.app.transport().status() == Status::Stopped);
}
