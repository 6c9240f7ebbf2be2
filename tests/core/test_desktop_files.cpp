// Files from the desktop: the names handed over (command line, second start, drop) and what each command
// appends and plays; and "打开" with several files picked at once.
#include "CorePlayer.h"
#include "TempFolder.h"
#include "playlist/TrackFiles.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

// Checks how names handed over by the desktop become tracks, at two levels. The first tests call
// TrackFiles::find directly on real files made in a TempFolder and compare its paths, skipped
// names and cut folders with what each case expects. The rest drive the whole core through
// CorePlayer: a DesktopFiles command only starts a look-up, and its files are appended when
// settle() runs the fake window's message loop. After that, each test checks the list's text, the
// calls FakeMediaPlayer recorded, the slider and timer, and invariantsHold(). Reports of skipped
// or left-out names reach `reported` through the lookedUp signal that CorePlayer's constructor
// connects.
TEST_CASE("names handed over stand for files, folders for their MP3 files, the rest is skipped")
{
    // t.file writes "ID3" by default, so each file made here exists, is readable and is not empty.
    TempFolder t;
    const std::string a = t.file("a.mp3");
    const std::string chinese = t.file("晴天 (live).mp3");
    const std::string notMp3 = t.file("notes.txt");
    const std::string folderB = t.file("album/b.mp3");
    const std::string folderUpper = t.file("album/A.MP3");
    const std::string folderC = t.file("album/c.Mp3");
    // Byte order puts every capital first: a sort that folds the case would put D.mp3 last.
    const std::string folderD = t.file("album/D.mp3");
    // Not an MP3 name, so no folder row may list it, although it sits beside the MP3 files.
    t.file("album/cover.jpg");
    // Inside a sub-folder, so a folder named in a row leaves it out.
    t.file("album/disc 2/d.mp3");
    // A folder with nothing in it at all.
    fs::create_directory(t.name("empty"));

    // `what` is printed by CAPTURE when a check fails; `paths` and `skipped` are the exact outputs
    // expected, in order, for the input `names`.
    struct Row
    {
        std::string what;
        std::vector<std::string> names;
        std::vector<std::string> paths;
        std::vector<std::string> skipped;
    };
    // The folder rows expect A.MP3, D.mp3, b.mp3, c.Mp3: by byte value 'A' (0x41) < 'D' (0x44) <
    // 'b' (0x62) < 'c' (0x63). They also show that the extension matches in any case, and that
    // "album/" names the same folder as "album".
    const std::vector<Row> rows = {
        {"files in the order given", {chinese, a}, {chinese, a}, {}},
        {"a readable file that is no MP3 is taken as 打开 takes it", {notMp3}, {notMp3}, {}},
        {"the same file twice", {a, a}, {a, a}, {}},
        {"a folder: its MP3 files by name, sub-folders left out",
         {t.name("album")},
         {folderUpper, folderD, folderB, folderC},
         {}},
        {"a folder between files",
         {a, t.name("album"), chinese},
         {a, folderUpper, folderD, folderB, folderC, chinese},
         {}},
        {"an empty folder stands for nothing", {t.name("empty")}, {}, {}},
        {"a folder named again adds nothing more",
         {t.name("album"), a, t.name("album") + "/", t.name("album")},
         {folderUpper, folderD, folderB, folderC, a},
         {}},
        {"missing and empty names are skipped", {t.name("gone.mp3"), a, ""}, {a}, {t.name("gone.mp3"), ""}},
        {"a name below a file is skipped", {a + "/x.mp3"}, {}, {a + "/x.mp3"}},
        {"a name holding a NUL names nothing, not the name before it",
         {a + std::string(1, '\0') + "x"},
         {},
         {a + std::string(1, '\0') + "x"}},
#ifndef _WIN32
        {"a backslash, a newline and quotes are part of the name",
         {t.file("a\\b \"q\" 'r'\nline.mp3")},
         {t.name("a\\b \"q\" 'r'\nline.mp3")},
         {}},
        {"a name in bytes that are no UTF-8",
         {t.file("\xff\xfe-latin1-\xe9.mp3")},
         {t.name("\xff\xfe-latin1-\xe9.mp3")},
         {}},
        {"a name starting with a dash is a name", {t.file("-reverse")}, {t.name("-reverse")}, {}},
#endif
    };
    // Each row calls find afresh, so no row's result depends on an earlier row.
    for (const Row& row : rows) {
        CAPTURE(row.what);
        const TrackFiles found = TrackFiles::find(row.names);
        CHECK(found.paths == row.paths);
        CHECK(found.skipped == row.skipped);
    }
}

TEST_CASE("a relative name is taken from the current folder and handed on whole")
{
    TempFolder t;
    const std::string a = t.file("sub/a.mp3");
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process. It is restored before the REQUIREs, so a
    // failing check cannot leave it pointing into a folder that TempFolder's destructor removes.
    fs::current_path(t.root);
    const TrackFiles found = TrackFiles::find({"sub/a.mp3", "sub/missing.mp3"});
    fs::current_path(before);
    REQUIRE(found.paths.size() == 1);
    // equivalent compares files rather than spellings, because the found name is built from the
    // current folder and need not match `a` byte for byte.
    CHECK(fs::equivalent(pathOf(found.paths[0]), pathOf(a)));
    CHECK(TrackFiles::isAbsolute(found.paths[0]));
    CHECK(found.skipped == std::vector<std::string>{"sub/missing.mp3"});
}

#ifndef _WIN32
TEST_CASE("a pipe, a device and an unreadable file or folder are skipped without blocking")
{
    TempFolder t;
    const std::string pipe = t.name("pipe.mp3");
    // Opening a FIFO for reading waits for a writer, so this name tests that the look-up does not
    // block.
    REQUIRE(::mkfifo(pipe.c_str(), 0600) == 0);
    const std::string locked = t.file("locked/a.mp3");
    // The chmod calls below take every permission from the file and from the folder "locked".
    // TempFolder's destructor gives the owner's permissions back to "locked" so that it can be
    // removed.
    const std::string secret = t.file("secret.mp3");
    ::chmod(secret.c_str(), 0);
    ::chmod(t.name("locked").c_str(), 0);

    // t.name("a") names nothing that exists. skipped keeps the order of the names given.
    const TrackFiles found = TrackFiles::find({pipe, "/dev/null", secret, t.name("locked"), t.name("a")});
    if (::geteuid() == 0) {
        // Permissions do not stop root: only what it cannot open at all is skipped.
        CHECK(found.skipped == std::vector<std::string>{pipe, "/dev/null", t.name("a")});
    } else {
        CHECK(found.paths.empty());
        CHECK(found.skipped ==
              std::vector<std::string>{pipe, "/dev/null", secret, t.name("locked"), t.name("a")});
    }
}
#endif

TEST_CASE("files opened from the desktop are appended as 打开 numbers them and the first plays")
{
    TempFolder t;
    const std::string x = t.file("x.mp3");
    const std::string y = t.file("音乐/y.mp3");
    CorePlayer p;
    p.addTracks({"a.mp3", "b.mp3"});
    p.media.m_length = 40;

    SUBCASE("the command line, or another program asking")
    {
        // The missing name sits between two found files, and it takes no number in the list.
        p.app.desktopFiles().OpenFiles({x, t.name("none.mp3"), y});
        CHECK(p.list().itemCount() == 2); // nothing appended before the files are looked up
        p.settle();
        REQUIRE(p.reported.size() == 1);
        CHECK(p.reported[0].skipped == std::vector<std::string>{t.name("none.mp3")});
    }
    SUBCASE("a second start, with the window in the tray; a relative name is not taken")
    {
        // This sends the window to the tray; the REQUIRE confirms that it is hidden before the
        // hand-over.
        p.window.trayButtonClicked.raise();
        REQUIRE_FALSE(p.window.shown);
        // Unlike find in the relative-name test, a second start reports the relative "x.mp3" as
        // skipped and does not look it up.
        CHECK(p.app.desktopFiles().OpenFilesFromSecondStart({x, "x.mp3", y}));
        CHECK(p.window.shown); // at once
        p.settle();
        REQUIRE(p.reported.size() == 1);
        CHECK(p.reported[0].skipped == std::vector<std::string>{"x.mp3"});
    }
    // Both subcases end here. Numbering carries on after "2.b.mp3" with no space after the dot, as
    // 打开 writes it.
    CHECK(p.list().items == Calls{"1.a.mp3", "2.b.mp3", "3.x.mp3", "4.y.mp3"});
    CHECK(p.store.fullPath(3) == y);
    CHECK(p.invariantsHold());
    // As a click on item 3.x.mp3 plays it: selected, loaded once, counted from 1.
    CHECK(p.list().selection() == 2);
    // Row 2 is "3.x.mp3": the first file the command appended.
    CHECK(p.media.takeCalls() == Calls{"open " + x, "play -1"});
    // FakeMediaPlayer takes m_length (40) when the track is opened, so the slider's maximum shows
    // the length that open saw.
    CHECK(p.slider().maximumPosition() == 40);
    CHECK(p.slider().position() == 1);
    CHECK(p.timer().interval() == 1000);
    CHECK(p.slider().enabled);
}

TEST_CASE("a hand-over with no readable file changes nothing")
{
    TempFolder t;
    CorePlayer p;
    p.addTracks({"a.mp3"});
    p.startTrack(0, 30);
    p.tick();
    // A missing file, a folder name with a trailing slash that does not exist, and an empty name:
    // none of them is readable.
    const std::vector<std::string> names = {t.name("gone.mp3"), t.root.string() + "/none/", ""};
    p.app.desktopFiles().OpenFiles(names);
    p.app.desktopFiles().DropFiles(names);
    p.settle();
    // Two commands give two reports, each skipping all three names in the order given.
    REQUIRE(p.reported.size() == 2);
    CHECK(p.reported[0].skipped == names);
    CHECK(p.reported[1].skipped == names);
    CHECK(p.list().items == Calls{"1.a.mp3"});
    CHECK(p.list().selection() == 0);
    CHECK(p.media.takeCalls().empty());
    // The tick moved the slider from 1 to 2. It is still 2, so the playing track was neither
    // restarted nor replaced.
    CHECK(p.slider().position() == 2);
}

TEST_CASE("dropped files are appended in order; the first plays only when nothing plays")
{
    TempFolder t;
    const std::string x = t.file("drop/x.mp3");
    const std::string y = t.file("drop/y.mp3");
    const std::string z = t.file("z.mp3");
    CorePlayer p;
    p.addTracks({"a.mp3", "b.mp3"});

    SUBCASE("while a track plays, it plays on")
    {
        p.startTrack(1, 30);
        p.tick();
        // The drop gives z, then the folder's x and y, in that order.
        p.app.desktopFiles().DropFiles({z, t.name("drop")});
        p.settle();
        // Every name was found, so no report is expected.
        CHECK(p.reported.empty());
        CHECK(p.media.takeCalls().empty());
        CHECK(p.list().selection() == 1);
        CHECK(p.slider().position() == 2);
    }
    SUBCASE("nothing played yet")
    {
        p.app.desktopFiles().DropFiles({z, t.name("drop")});
        p.settle();
        CHECK(p.reported.empty());
        // With nothing playing, the first file appended (z, row 2) is opened and played.
        CHECK(p.media.takeCalls() == Calls{"open " + z, "play -1"});
        CHECK(p.list().selection() == 2);
        CHECK(p.timer().interval() == 1000);
    }
    SUBCASE("stopped")
    {
        p.startTrack(0, 30);
        // A stop counts as nothing playing, so the drop below starts z.
        p.window.stopButtonClicked.raise();
        p.media.takeCalls();
        p.app.desktopFiles().DropFiles({z, t.name("drop")});
        p.settle();
        CHECK(p.reported.empty());
        CHECK(p.media.takeCalls() == Calls{"open " + z, "play -1"});
        CHECK(p.list().selection() == 2);
        CHECK(p.slider().enabled);
    }
    SUBCASE("paused: the pause holds")
    {
        p.startTrack(1, 30);
        p.tick();
        p.app.runMediaCommand(PlayerApp::MediaCommand::Pause);
        p.media.takeCalls();
        p.app.desktopFiles().DropFiles({z, t.name("drop")});
        p.settle();
        CHECK(p.reported.empty());
        CHECK(p.media.takeCalls().empty());
        CHECK(p.list().selection() == 1);
        CHECK(p.slider().position() == 2);
        CHECK(p.app.transport().status() == Transport::Status::Paused);
    }
    // The check shared by all four subcases: the drop appends in the same order whatever the
    // transport state.
    CHECK(p.list().items == Calls{"1.a.mp3", "2.b.mp3", "3.z.mp3", "4.x.mp3", "5.y.mp3"});
    CHECK(p.invariantsHold());
}

TEST_CASE("a thousand files handed over at once")
{
    TempFolder t;
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i)
        names.push_back(i % 10 == 9 ? t.name("missing" + std::to_string(i))
                                    : t.file(std::to_string(i) + ".mp3"));
    CorePlayer p;
    p.app.desktopFiles().OpenFiles(names);
    p.settle();
    REQUIRE(p.reported.size() == 1);
    CHECK(p.reported[0].skipped.size() == 100);
    CHECK(p.list().itemCount() == 900);
    CHECK(p.list().items.back() == "900.998.mp3");
    CHECK(p.invariantsHold());
    // The list was empty before, so the first name, 0.mp3, plays.
    CHECK(p.media.takeCalls() == Calls{"open " + names[0], "play -1"});
}

TEST_CASE("打开 with several files picked appends them in the dialog's order and plays nothing")
{
    CorePlayer p;
    p.addTracks({"a.mp3"});
    // nextChoice is empty again after addTracks' showing, so this showing returns these three
    // picks.
    p.window.dialog.nextChoices = {"/m/晴天.mp3", "/m/b.mp3", "/n/a.mp3"};
    p.window.openButtonClicked.raise();
    // One showing for addTracks and one for this click.
    CHECK(p.window.dialog.showings == 2);
    CHECK(p.list().items == Calls{"1.a.mp3", "2.晴天.mp3", "3.b.mp3", "4.a.mp3"});
    // Store keeps the folder of the last pick with its trailing slash.
    CHECK(p.store.trackFolders().back() == "/n/");
    // The list was not playing before, and several picks start nothing: no selection, no calls and
    // a stopped timer.
    CHECK(p.list().selection() == -1);
    CHECK(p.media.takeCalls().empty());
    CHECK(p.timer().interval() == 0);
    CHECK(p.invariantsHold());
}

TEST_CASE("every command of files from the desktop tells a media panel once that the player changed")
{
    TempFolder t;
    const std::string x = t.file("x.mp3");
    CorePlayer p;
    int changes = 0;
    // Counts every change signal, whatever the command appends.
    p.app.changed.connect([&changes] { ++changes; });
    SUBCASE("opened")
    {
        p.app.desktopFiles().OpenFiles({x});
    }
    SUBCASE("handed over by a second start")
    {
        p.app.desktopFiles().OpenFilesFromSecondStart({x});
    }
    SUBCASE("dropped")
    {
        p.app.desktopFiles().DropFiles({x});
    }
    // Even a command that finds nothing signals exactly once.
    SUBCASE("nothing readable among the names")
    {
        p.app.desktopFiles().DropFiles({t.name("gone.mp3")});
    }
    p.settle();
    CHECK(changes == 1);
}

#ifndef _WIN32
TEST_CASE("one look-up reads a bounded number of entries from its folders, and says which it cut")
{
    TempFolder t;
    // One entry more than the bound in the first folder: the second folder gets none.
    // Links to one file: many names made quickly.
    const std::string big = t.name("big");
    const std::string first = t.file("big/0.mp3");
    // With 0.mp3, the folder "big" holds MaxFolderEntries + 1 entries.
    for (size_t i = 1; i <= TrackFiles::MaxFolderEntries; ++i)
        fs::create_hard_link(first, big + "/" + std::to_string(i) + ".mp3");
    const std::string after = t.file("after/a.mp3");
    const std::string single = t.file("single.mp3");

    // Big takes the whole bound of MaxFolderEntries entries, so "after" gets none and both folders
    // are listed as cut. single.mp3 is named directly and still adds 1, making MaxFolderEntries +
    // 1 paths. Big named again adds nothing.
    const TrackFiles found = TrackFiles::find({big, t.name("after"), single, big});
    CHECK(found.paths.size() == TrackFiles::MaxFolderEntries + 1);
    CHECK(found.paths.back() == single);
    CHECK(std::find(found.paths.begin(), found.paths.end(), after) == found.paths.end());
    CHECK(found.foldersCut == std::vector<std::string>{big, t.name("after")});
    CHECK(found.skipped.empty());
}
#endif

TEST_CASE("one command takes a bounded number of names; too many waiting refuses a second start")
{
    TempFolder t;
    const std::string x = t.file("x.mp3");
    CorePlayer p;
    // MaxNames + 7 names: x first, then missing names.
    std::vector<std::string> many(DesktopFiles::MaxNames + 7, t.name("missing.mp3"));
    many.front() = x;

    SUBCASE("the names past the bound are left out and reported")
    {
        p.app.desktopFiles().DropFiles(many);
        p.settle();
        CHECK(p.list().items == Calls{"1.x.mp3"});
        REQUIRE(p.reported.size() == 1);
        // The 7 names past the bound are left out unread. The MaxNames - 1 missing names within
        // the bound are skipped.
        CHECK(p.reported[0].namesLeftOut == 7);
        CHECK(p.reported[0].skipped.size() == DesktopFiles::MaxNames - 1);
    }
    SUBCASE("while the bound of waiting names is reached, a second start is refused and changes nothing")
    {
        // Nothing is handed back before the window's loop runs: every command's names wait till then.
        for (size_t i = 0; i < DesktopFiles::MaxWaitingNames / DesktopFiles::MaxNames; ++i)
            REQUIRE(p.app.desktopFiles().OpenFilesFromSecondStart(many));
        p.window.trayButtonClicked.raise();
        // Refused at once: the names are reported left out before the loop runs, and the hidden
        // window stays hidden.
        CHECK_FALSE(p.app.desktopFiles().OpenFilesFromSecondStart({x}));
        CHECK_FALSE(p.window.shown);
        REQUIRE(p.reported.size() == 1);
        CHECK(p.reported[0].namesLeftOut == 1);
        p.settle();
        // Taken again once the waiting names are appended.
        CHECK(p.app.desktopFiles().OpenFilesFromSecondStart({x}));
        p.settle();
        // Every accepted command of the loop appends x once, and the later command appends x
        // again. 10 + 1 items means the loop ran ten times.
        CHECK(p.list().itemCount() == 10 + 1);
    }
}

TEST_CASE("清除列表 drops the files still being looked up; 停止 leaves them to come")
{
    TempFolder t;
    const std::string x = t.file("x.mp3");
    const std::string y = t.file("y.mp3");
    CorePlayer p;
    p.addTracks({"a.mp3"});
    p.startTrack(0, 30);

    SUBCASE("清除列表")
    {
        p.app.desktopFiles().OpenFiles({x});
        p.app.desktopFiles().DropFiles({y});
        // Clearing happens while both look-ups are still waiting to be handed back.
        p.window.clearButtonClicked.raise();
        p.settle();
        // settle() ends with no look-up counted as running.
        CHECK(p.app.desktopFiles().lookingUp() == 0);
        // Whatever the threads still hand back is dropped.
        p.window.runPosted(std::chrono::milliseconds(100));
        CHECK(p.list().items.empty());
        CHECK(p.reported.empty());
        // A later command is looked up as ever.
        p.app.desktopFiles().DropFiles({y});
        p.settle();
        CHECK(p.list().items == Calls{"1.y.mp3"});
    }
    SUBCASE("停止 before a drop's files arrive: the first of them plays when they do")
    {
        p.app.desktopFiles().DropFiles({x, y});
        // The stop comes before the drop's files are appended, so when they arrive nothing plays
        // and x starts.
        p.window.stopButtonClicked.raise();
        p.media.takeCalls();
        p.settle();
        CHECK(p.list().items == Calls{"1.a.mp3", "2.x.mp3", "3.y.mp3"});
        CHECK(p.media.takeCalls() == Calls{"open " + x, "play -1"});
    }
    // Holds after clearing (an empty store) and after the stop alike.
    CHECK(p.invariantsHold());
}
