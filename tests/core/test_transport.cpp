// Playback: what each user action and each tick asks of the media player, and where the slider, the timer
// and the selection end up.
#include "CorePlayer.h"
#include "TempFolder.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <climits>

// Drives a CorePlayer through clicks, ticks, button events, slider moves and a heard end of track.
// After each one it checks the calls recorded by the fake media player, along with the slider, the
// timer and the list selection. Most cases start a track with addTracks and startTrack and then
// advance the count one tick at a time. Each tick adds a second to the slider position until it
// reaches the maximum. An end of track arrives through hearTheEnd, which only posts a task;
// runPosted runs that task, so a case can put other actions between the two and check that a late
// task moves nothing.
TEST_CASE("a click on an item plays it from the beginning and starts the count")
{
    CorePlayer p;
    p.addTracks({"a.mp3", "b.mp3", "c.mp3"});
    // The length is set before the click so that the load reads it; the maximum of 30 checked
    // below comes from it.
    p.media.m_length = 30;

    p.list().userClick(2);
    CHECK(p.media.takeCalls() == loadCalls("c.mp3"));
    CHECK(p.slider().maximumPosition() == 30);
    // A fresh load starts the count at 1, not 0, and the timer runs at one-second intervals.
    CHECK(p.slider().position() == 1);
    CHECK(p.timer().interval() == 1000);
    CHECK(p.slider().enabled);

    SUBCASE("another item while one plays replaces it at once")
    {
        // Four ticks bring the position to 5, so the reset to 1 below shows that the new click
        // restarted the count.
        for (int i = 0; i < 4; ++i)
            p.tick();
        // The new length has to be in place before the click for the maximum to become 50.
        p.media.m_length = 50;
        p.list().userClick(0);
        CHECK(p.media.takeCalls() == loadCalls("a.mp3"));
        CHECK(p.slider().maximumPosition() == 50);
        CHECK(p.slider().position() == 1);
    }
    SUBCASE("the item already selected starts over")
    {
        // One tick puts the position at 2; clicking the index already selected must still reload
        // c.mp3 and reset the count to 1.
        p.tick();
        p.list().userClick(2);
        CHECK(p.media.takeCalls() == loadCalls("c.mp3"));
        CHECK(p.slider().position() == 1);
    }
}

// Each row plays one track, may change the list in the meantime, ticks past the track's length,
// then delivers the end and checks which track the move loads.
TEST_CASE("each tick counts a second up to the maximum; the next item plays when the end is heard")
{
    // played is the index started, meanwhile names a list change made after the start, and
    // selectionAfter is the selection expected once the end's task has run, with -1 for none.
    struct Row
    {
        const char* what;
        // Taken from the front of names, so a count of 1 gives only a.mp3.
        int trackCount;
        int played;
        // The length reported at the start; it also bounds the tick loop below.
        int length;
        // Any value other than deselect, delete or clear makes no change.
        const char* meanwhile;
        const char* next; // the track the move loads; "" when playback stops
        int selectionAfter;
    };
    // In the delete row the list becomes b, c and the move lands on index 1, c.mp3. In the clear
    // row nothing is left, so no track loads and the selection ends at -1.
    const Row rows[] = {
        {"length 3", 3, 0, 3, "", "b.mp3", 1},
        {"length 10", 3, 1, 10, "", "c.mp3", 2},
        {"the last item wraps to the first", 3, 2, 4, "", "a.mp3", 0},
        {"a single item starts over", 1, 0, 3, "", "a.mp3", 0},
        {"length 1 plays to its end too", 3, 0, 1, "", "b.mp3", 1},
        {"length 2 plays to its end too", 3, 0, 2, "", "b.mp3", 1},
        {"no selection: item 0 plays", 3, 1, 3, "deselect", "a.mp3", 0},
        {"the playing item deleted: the one after it plays", 3, 0, 3, "delete", "c.mp3", 1},
        {"the list emptied: playback stops", 3, 1, 3, "clear", "", -1},
    };
    const std::vector<std::string> names = {"a.mp3", "b.mp3", "c.mp3"};
    for (const Row& row : rows) {
        CAPTURE(row.what);
        // A fresh player for each row, so no row sees another row's state.
        CorePlayer p;
        p.addTracks({names.begin(), names.begin() + row.trackCount});
        // Playback starts before the meanwhile change, so each change acts on a track that is
        // already playing.
        p.startTrack(row.played, row.length);
        const std::string meanwhile = row.meanwhile;
        if (meanwhile == "deselect")
            p.list().selectIndex(-1);
        else if (meanwhile == "delete")
            p.window.deleteButtonClicked.raise();
        else if (meanwhile == "clear")
            p.window.clearButtonClicked.raise();

        // The count stops at the maximum while the last of the track sounds.
        for (int i = 1; i <= row.length + 1; ++i) {
            p.tick();
            // Worked for length 3: ticks 1 to 4 give 2, 3, 3, 3. For length 1 the max(1, …) keeps
            // the expected value at 1 on every tick.
            CHECK(p.slider().position() == std::min(1 + i, std::max(1, row.length)));
        }
        // Even length plus one ticks load nothing here; in these rows only the heard end moves on.
        CHECK(p.media.takeCalls().empty());
        // Nothing has been posted yet, so runPosted runs no task and returns 0.
        CHECK(p.window.runPosted() == 0);

        // The length of the next track, read by the move, so the maximum after it is 7.
        p.media.m_length = 7;
        // Read before the end so the checks below can tell whether the move restarted the timer
        // and whether hearing the end alone changed the selection.
        const int startsBefore = p.timer().starts;
        const int selectedBefore = p.list().selection();
        p.media.hearTheEnd();
        // hearTheEnd only posts the move; the selection stays the same until runPosted runs it.
        CHECK(p.list().selection() == selectedBefore);
        CHECK(p.window.runPosted() == 1); // on the window's thread, as an event
        CHECK(p.list().selection() == row.selectionAfter);
        if (std::string(row.next).empty()) {
            // Nothing left to play: the move does what 停止 does instead of reading a missing entry.
            CHECK(p.media.takeCalls() == Calls{"stop"});
            // An interval of 0 marks a stopped timer, the same state the 停止 test checks.
            CHECK(p.timer().interval() == 0);
            CHECK_FALSE(p.slider().enabled);
            CHECK(p.slider().position() == 1); // 0 is held at the minimum
        } else {
            // The move opens exactly the next track of the row, followed by whatever loadCalls
            // expects for a load.
            CHECK(p.media.takeCalls() == loadCalls(row.next));
            CHECK(p.slider().position() == 1);
            CHECK(p.slider().maximumPosition() == 7);
            CHECK(p.timer().interval() == 1000);
            CHECK(p.timer().starts == startsBefore + 1); // the count's seconds start with the new sound
            CHECK(p.slider().enabled);
        }
    }
}

// A track of length 0 is already at its maximum, so the first tick moves on without any end being
// heard.
TEST_CASE("a track with no sound moves on at the first tick")
{
    CorePlayer p;
    p.addTracks({"a.mp3", "b.mp3"});
    p.startTrack(0, 0);
    // Set after the start, so only b.mp3's load reads 5.
    p.media.m_length = 5;
    p.tick();
    CHECK(p.media.takeCalls() == loadCalls("b.mp3"));
    CHECK(p.list().selection() == 1);
    // The new track's count starts at 1, as after any load.
    CHECK(p.slider().position() == 1);
}

// The end is heard while a.mp3 plays, then a user action changes what plays before the posted task
// runs; that task must load nothing and leave the selection alone.
TEST_CASE("an end heard for what no longer plays moves nothing")
{
    const char* const cases[] = {"seek", "pause", "stop", "another item"};
    for (const char* what : cases) {
        CAPTURE(what);
        CorePlayer p;
        p.addTracks({"a.mp3", "b.mp3", "c.mp3"});
        p.startTrack(0, 3);
        // Two ticks put a.mp3 at 3, its maximum.
        p.tick();
        p.tick();
        p.media.hearTheEnd(); // its task waits for the window's thread
        const std::string action = what;
        if (action == "seek")
            p.slider().userMoveTo(1);
        else if (action == "pause")
            p.app.transport().Pause();
        else if (action == "stop")
            p.window.stopButtonClicked.raise();
        else
            p.list().userClick(2);
        // The selection is read after the action, so the click on item 2 is part of the expected
        // state, not a change made by the task.
        const int selected = p.list().selection();
        // Drops the calls made by the action itself, so the next check sees only what the posted
        // task asks.
        p.media.takeCalls();
        // The task does run, exactly once, but finds that what it was posted for no longer plays.
        CHECK(p.window.runPosted() == 1);
        CHECK(p.media.takeCalls().empty());
        CHECK(p.list().selection() == selected);
    }
}

// A tick that meets an end already heard moves on at once; the task posted for that same end must
// then do nothing.
TEST_CASE("an end heard moves on once, also when a tick finds it first")
{
    CorePlayer p;
    p.addTracks({"a.mp3", "b.mp3", "c.mp3"});
    p.startTrack(0, 3);
    p.media.hearTheEnd();
    p.media.m_length = 9;
    // The count is only at 1 of 3, so the tick moves on because the end was heard, not because the
    // maximum was reached.
    p.tick(); // the tick comes before the window's thread gets to the end's task
    CHECK(p.media.takeCalls() == loadCalls("b.mp3"));
    // The stale task still runs but adds no second load.
    CHECK(p.window.runPosted() == 1);
    CHECK(p.media.takeCalls().empty());
    // Selection 1, not 2, shows that the move happened once.
    CHECK(p.list().selection() == 1);
}

// Without any heard end, ticks alone must still move on, but only a fixed number of ticks after
// the count reaches the maximum.
TEST_CASE("an end that never comes: the count moves on a few seconds past the maximum")
{
    CorePlayer p;
    p.addTracks({"a.mp3", "b.mp3"});
    p.startTrack(0, 3);
    // Two ticks bring a 3-second track from 1 to its maximum, and TicksPastTheCount more follow
    // with no load; the tick after that moves on.
    for (int i = 0; i < 2 + Transport::TicksPastTheCount; ++i)
        p.tick();
    CHECK(p.slider().position() == 3);
    CHECK(p.media.takeCalls().empty());
    p.tick();
    CHECK(p.media.takeCalls() == loadCalls("b.mp3"));
    CHECK(p.list().selection() == 1);
}

TEST_CASE("a tick below the maximum changes nothing but the position")
{
    CorePlayer p;
    p.addTracks({"a.mp3", "b.mp3"});
    p.startTrack(0, 200);
    for (int i = 0; i < 5; ++i)
        p.tick();
    // Five ticks from 1 give 6, far below 200, so nothing else may change.
    CHECK(p.slider().position() == 6);
    CHECK(p.slider().maximumPosition() == 200);
    CHECK(p.list().selection() == 0);
    CHECK(p.timer().interval() == 1000);
    CHECK(p.media.takeCalls().empty());
}

TEST_CASE("while the length is measured the slider shows the estimate and counts on past it")
{
    // estimate is the length at the load, exact the measured length delivered by finishMeasuring
    // at tick knownAtTick, and ticks the number of ticks the row runs.
    struct Row
    {
        const char* what;
        int estimate;
        int exact;
        int knownAtTick; // the tick that first finds the exact length
        int ticks;
    };
    const Row rows[] = {
        {"a header that tells too little, measured in time", 3, 10, 5, 9},
        {"a header that tells too much", 10, 4, 2, 5},
        {"nothing read yet at the load", 0, 6, 3, 5},
        {"measured only after the end", 2, 4, 6, 6},
    };
    for (const Row& row : rows) {
        CAPTURE(row.what);
        CorePlayer p;
        p.addTracks({"a.mp3", "b.mp3"});
        // With the length marked inexact, the count is not held at the estimate, as the checks
        // below show.
        p.media.m_lengthIsExact = false;
        p.startTrack(0, row.estimate);
        // An estimate of 0 still gives a maximum of 1.
        CHECK(p.slider().maximumPosition() == std::max(1, row.estimate));
        for (int tick = 1; tick <= row.ticks; ++tick) {
            CAPTURE(tick);
            if (tick == row.knownAtTick)
                p.media.finishMeasuring(row.exact);
            p.tick();
            // Row 2 (estimate 10, exact 4, known at tick 2): positions 2, 3, 4, 4, 4 and maximums
            // 10, 4, 4, 4, 4. Row 4 (2, 4, 6): positions 2 to 6 while the maximum grows with them,
            // then 4 and 4 at tick 6.
            CHECK(p.slider().position() ==
                  (tick >= row.knownAtTick ? std::min(1 + tick, row.exact) : 1 + tick));
            CHECK(p.slider().maximumPosition() ==
                  (tick >= row.knownAtTick ? row.exact : std::max(row.estimate, 1 + tick)));
            // No tick moves on while the length is measured, even when the position passes the
            // estimate or the exact length.
            CHECK(p.list().selection() == 0);
        }
        CHECK(p.media.takeCalls().empty());
        p.media.m_length = 20;
        // The heard end still moves on as usual afterwards, and b.mp3's length of 20 replaces
        // everything measured before.
        p.media.hearTheEnd();
        p.window.runPosted();
        CHECK(p.list().selection() == 1);
        CHECK(p.media.takeCalls() == loadCalls("b.mp3"));
        CHECK(p.slider().position() == 1);
        CHECK(p.slider().maximumPosition() == 20);
    }
}

TEST_CASE("删除 and 清除列表 abandon a length still measured, and leave the sound alone")
{
    CorePlayer p;
    p.addTracks({"a.mp3", "b.mp3"});
    p.media.m_lengthIsExact = false;
    p.startTrack(0, 100);
    p.tick();
    p.window.playButtonClicked.raise();
    p.slider().userMoveTo(30);
    // Checked before each list edit so that each raise is seen to add exactly one abandonment.
    CHECK(p.media.m_abandonedMeasurements == 0);
    p.window.deleteButtonClicked.raise();
    CHECK(p.media.m_abandonedMeasurements == 1);
    p.window.clearButtonClicked.raise();
    CHECK(p.media.m_abandonedMeasurements == 2);
    // Neither touches the sound; ticks, 播放 and a seek abandon nothing (停止 abandons in the media player).
    CHECK(p.media.takeCalls() == Calls{"position", "play 0", "play 30000"});
}

// 播放 asks the media player where it stands and plays from there, whatever is selected, as long as
// something is.
TEST_CASE("播放 resumes the loaded track where the media player stands")
{
    CorePlayer p;
    p.addTracks({"a.mp3", "b.mp3"});
    p.startTrack(0, 100);
    p.tick();
    p.tick();
    // A media position that differs from the slider's 3, so the check shows that 播放 reads the
    // media player, not the slider.
    p.media.m_position = 2345;

    SUBCASE("with a selection, while playing")
    {
        p.window.playButtonClicked.raise();
        CHECK(p.media.takeCalls() == Calls{"position", "play 2345"});
    }
    SUBCASE("with another item selected: the loaded track, not the selected one")
    {
        p.list().selectIndex(1);
        p.window.playButtonClicked.raise();
        CHECK(p.media.takeCalls() == Calls{"position", "play 2345"});
    }
    SUBCASE("without a selection: nothing")
    {
        p.list().selectIndex(-1);
        p.window.playButtonClicked.raise();
        CHECK(p.media.takeCalls().empty());
    }
    // In every subcase the slider and the timer stay as they were: position 3 after the two ticks,
    // still running.
    CHECK(p.slider().position() == 3);
    CHECK(p.slider().maximumPosition() == 100);
    CHECK(p.timer().interval() == 1000);
    CHECK(p.slider().enabled);
}

TEST_CASE("播放 with nothing selected does nothing at all")
{
    CorePlayer p;
    // The player as constructed, with no tracks.
    SUBCASE("at start") {}
    SUBCASE("after the list was emptied and playback stopped")
    {
        p.addTracks({"a.mp3"});
        p.startTrack(0, 100);
        // Stopped first and then cleared, so nothing plays and nothing is selected.
        p.window.stopButtonClicked.raise();
        p.window.clearButtonClicked.raise();
        p.media.takeCalls();
    }
    p.window.playButtonClicked.raise();
    CHECK(p.media.takeCalls().empty());
    CHECK(p.timer().interval() == 0);
    CHECK_FALSE(p.slider().enabled);
}

TEST_CASE("停止 stops the sound, the count and the slider")
{
    CorePlayer p;
    p.addTracks({"a.mp3"});
    bool playing = false;
    SUBCASE("before anything was loaded") {}
    SUBCASE("while playing")
    {
        playing = true;
        p.startTrack(0, 100);
        p.tick();
    }
    p.window.stopButtonClicked.raise();
    CHECK(p.media.takeCalls() == Calls{"stop"});
    CHECK(p.timer().interval() == 0);
    CHECK(p.slider().position() == 1);
    CHECK_FALSE(p.slider().enabled);
    // Stopping keeps the selection: 0 after playing, -1 when nothing was ever selected.
    CHECK(p.list().selection() == (playing ? 0 : -1));
    // A stopped timer does not tick.
    p.tick();
    CHECK(p.slider().position() == 1);
}

TEST_CASE("停止 then 播放 counts on from the slider's position")
{
    CorePlayer p;
    p.addTracks({"a.mp3"});
    p.startTrack(0, 100);
    for (int i = 0; i < 10; ++i)
        p.tick();
    p.window.stopButtonClicked.raise();
    p.media.m_position = 0; // a stopped track stands at its beginning
    p.media.takeCalls();

    p.window.playButtonClicked.raise();
    // The media plays from 0, while the slider, reset to 1 by the stop, counts on to 2, 3 and 4.
    CHECK(p.media.takeCalls() == Calls{"position", "play 0"});
    CHECK(p.slider().maximumPosition() == 100);
    for (int expected : {2, 3, 4}) {
        p.tick();
        CHECK(p.slider().position() == expected);
    }
}

TEST_CASE("moving the slider plays the loaded track from there")
{
    CorePlayer p;
    p.addTracks({"a.mp3", "b.mp3"});
    p.startTrack(0, 100);
    for (int i = 0; i < 10; ++i)
        p.tick();
    p.list().selectIndex(1); // seeking reads no selection

    p.slider().userMoveTo(37);
    // A seek turns slider seconds into milliseconds, 37 into 37000, and asks for no position
    // first.
    CHECK(p.media.takeCalls() == Calls{"play 37000"});
    CHECK(p.timer().interval() == 1000);
    // The ticks count on from where the user put the slider.
    p.tick();
    CHECK(p.slider().position() == 38);
    CHECK(p.media.takeCalls().empty());

    SUBCASE("to the minimum: one second in")
    {
        // The slider's minimum is 1, so a move to 0 lands on 1 and plays from 1000.
        p.slider().userMoveTo(0);
        CHECK(p.media.takeCalls() == Calls{"play 1000"});
    }
    SUBCASE("after the list was emptied: the loaded track still seeks")
    {
        // Clearing leaves the loaded track with the media player, so the seek still plays it.
        p.window.clearButtonClicked.raise();
        p.slider().userMoveTo(5);
        CHECK(p.media.takeCalls() == Calls{"play 5000"});
    }
}

TEST_CASE("a seek far into a long track is computed in 64 bits")
{
    // A crafted file can report a length of days; the seconds times 1000 pass the range of int.
    for (int seconds : {2'147'483, 2'147'484, 3'000'000, 2'147'483'647}) {
        CAPTURE(seconds);
        CorePlayer p;
        p.addTracks({"long.mp3"});
        p.startTrack(0, 2'147'483'647);
        p.slider().userMoveTo(seconds);
        // The expected text comes from an int64_t product, so it cannot wrap.
        CHECK(p.media.takeCalls() == Calls{"play " + std::to_string(int64_t{seconds} * 1000)});
    }
}

TEST_CASE("moving the slider to the maximum plays the track's last second, then moves on")
{
    CorePlayer p;
    p.addTracks({"a.mp3", "b.mp3"});
    p.startTrack(0, 40);
    p.slider().userMoveTo(40);
    CHECK(p.media.takeCalls() == Calls{"play 40000"});
    // A tick at the maximum holds the position at 40 and does not move on; only the heard end
    // does.
    p.tick();
    CHECK(p.media.takeCalls().empty());
    CHECK(p.slider().position() == 40);
    p.media.hearTheEnd();
    p.window.runPosted();
    CHECK(p.media.takeCalls() == loadCalls("b.mp3"));
    CHECK(p.list().selection() == 1);
}

// Runs one mixed script of list edits and transport actions and checks the same rules after every
// step.
TEST_CASE("the slider is enabled exactly while the timer runs, and editing never touches the sound")
{
    CorePlayer p;
    p.media.m_length = 3;
    const char* steps[] = {"add a", "add b", "add c", "click 1", "tick",  "delete", "tick",
                           "add d", "play",  "stop",  "tick",    "play",  "tick",   "clear",
                           "tick",  "tick",  "add e", "click 0", "stop",  "click 0", "tick", "tick"};
    for (const std::string step : steps) {
        CAPTURE(step);
        if (step.starts_with("add"))
            p.addTracks({step.substr(4) + ".mp3"});
        else if (step.starts_with("click"))
            p.list().userClick(std::stoi(step.substr(6)));
        else if (step == "tick")
            p.tick();
        else if (step == "delete")
            p.window.deleteButtonClicked.raise();
        else if (step == "clear")
            p.window.clearButtonClicked.raise();
        else if (step == "play")
            p.window.playButtonClicked.raise();
        else if (step == "stop")
            p.window.stopButtonClicked.raise();
        // An interval of 1000 marks a running timer and 0 a stopped one, so the slider must be
        // enabled exactly when it is 1000.
        CHECK(p.slider().enabled == (p.timer().interval() == 1000));
        CHECK(p.invariantsHold());
        // Taken after every step, so each step's calls are judged on their own.
        const Calls calls = p.media.takeCalls();
        if (step == "delete" || step == "clear" || step.starts_with("add"))
            CHECK(calls.empty());
    }
}

TEST_CASE("the track prepared to follow is the one the move at the end plays, whatever changed meanwhile")
{
    // After each change the media player has been told the track that follows; at the end the move loads
    // exactly that one (or, where nothing plays, none is prepared and nothing moves).
    const char* const changes[] = {"nothing",
                                   "a tick",
                                   "the last item clicked",
                                   "the playing item deleted",
                                   "the last item playing deleted",
                                   "an item appended after the last while the last plays",
                                   "files dropped",
                                   "files handed over by a second start",
                                   "a seek",
                                   "pause, then 播放",
                                   "the media keys' next",
                                   "the media keys' previous",
                                   "停止",
                                   "pause",
                                   "清除列表"};
    for (const char* change : changes) {
        CAPTURE(change);
        CorePlayer p;
        p.addTracks({"a.mp3", "b.mp3", "c.mp3"});
        const std::string what = change;
        // Changes whose name contains "last" start item 2, whose follower wraps to a.mp3; the
        // others start item 1 with c.mp3 prepared.
        p.startTrack(what.find("last") != std::string::npos ? 2 : 1, 5);
        CHECK(p.media.nextTrack() == (what.find("last") != std::string::npos ? "/music/a.mp3" : "/music/c.mp3"));
        if (what == "a tick")
            p.tick();
        else if (what == "the last item clicked")
            p.list().userClick(2);
        else if (what.find("deleted") != std::string::npos)
            p.window.deleteButtonClicked.raise();
        else if (what.find("appended") != std::string::npos)
            p.addThroughDialog("/music/d.mp3");
        else if (what == "files dropped" || what == "files handed over by a second start") {
            // A real file from TempFolder feeds both routes; the REQUIRE stops the row if the file
            // was not appended.
            TempFolder t;
            const std::string x = t.file("x.mp3");
            if (what == "files dropped")
                p.app.desktopFiles().DropFiles({x});
            else
                CHECK(p.app.desktopFiles().OpenFilesFromSecondStart({x}));
            p.settle();
            REQUIRE(p.list().itemCount() == 4);
        } else if (what == "a seek")
            p.slider().userMoveTo(3);
        else if (what == "pause, then 播放") {
            p.app.transport().Pause();
            p.window.playButtonClicked.raise();
        } else if (what == "the media keys' next")
            p.app.runMediaCommand(PlayerApp::MediaCommand::Next);
        else if (what == "the media keys' previous")
            p.app.runMediaCommand(PlayerApp::MediaCommand::Previous);
        else if (what == "停止")
            p.window.stopButtonClicked.raise();
        else if (what == "pause")
            p.app.runMediaCommand(PlayerApp::MediaCommand::Pause);
        else if (what == "清除列表")
            p.window.clearButtonClicked.raise();
        // Read before the end, so the check compares the prepared track with what the move then
        // opens.
        const std::string prepared = p.media.nextTrack();
        // Drops the calls of the change itself, so calls holds only what the move asks.
        p.media.takeCalls();
        p.media.hearTheEnd();
        p.window.runPosted();
        const auto calls = p.media.takeCalls();
        if (what == "停止" || what == "清除列表") {
            CHECK(prepared.empty());
            // Stopped, the end moves nothing; on an empty list the move stops.
            CHECK(std::none_of(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("open"); }));
        } else if (what == "pause") {
            CHECK(calls.empty()); // paused: the end moves nothing, and the track prepared stays for the resume
            CHECK(prepared == "/music/c.mp3");
        } else {
            REQUIRE(!calls.empty());
            CHECK(calls.front() == "open " + prepared);
            // And what follows the new track is prepared in turn.
            const int after = (p.list().selection() + 1) % p.list().itemCount();
            CHECK(p.media.nextTrack() == p.store.fullPath(after));
        }
    }
}
