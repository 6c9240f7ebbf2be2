// Adding through the dialog, deleting and clearing: the store and the list stay in step, and playback is
// never touched.
#include "CorePlayer.h"

#include <doctest/doctest.h>

namespace {

// Holds four parts of playback: whether the slider is enabled, the slider's position and maximum,
// and the timer's interval. The defaulted == compares all four, so a snapshot taken before an edit
// equals one taken after only if none of them moved.
struct PlaybackState
{
    bool sliderEnabled;
    int position;
    int maximum;
    int interval;
    bool operator==(const PlaybackState&) const = default;
};

// Reads the snapshot straight off the fake window's slider and timer. Tests take it before a
// playlist edit and compare it afterwards, together with an empty media call log, to show that the
// edit left playback as it was.
PlaybackState playbackState(CorePlayer& p)
{
    return {p.slider().enabled, p.slider().position(), p.slider().maximumPosition(), p.timer().interval()};
}

} // namespace

TEST_CASE("a path divides at its last separator")
{
    // Each row is a path and the folder and name it must split into; the folder keeps its trailing
    // separator.
    struct Row
    {
        const char* what;
        std::string path, folder, name;
    };
    const Row rows[] = {
        {"folder", "/home/u/Music/Live/song.mp3", "/home/u/Music/Live/", "song.mp3"},
        {"root", "/song.mp3", "/", "song.mp3"},
        {"no separator", "song.mp3", "", "song.mp3"},
        {"spaces and full stops", "/m/01. Intro v1.2.mp3", "/m/", "01. Intro v1.2.mp3"},
        {"chinese", "/音乐/周杰伦/晴天.mp3", "/音乐/周杰伦/", "晴天.mp3"},
        {"double separator", "/m//x.mp3", "/m//", "x.mp3"},
        {"ends in a separator", "/m/", "/m/", ""},
#ifdef _WIN32
        {"backslashes", "C:\\Music\\晴天.mp3", "C:\\Music\\", "晴天.mp3"},
        {"mixed, the last one counts", "C:\\Music/Live\\a.mp3", "C:\\Music/Live\\", "a.mp3"},
        {"drive root", "D:\\a.mp3", "D:\\", "a.mp3"},
        {"share", "\\\\server\\music\\a.mp3", "\\\\server\\music\\", "a.mp3"},
#else
        {"a backslash is part of the name", "/m/a\\b.mp3", "/m/", "a\\b.mp3"},
#endif
    };
    for (const Row& row : rows) {
        CAPTURE(row.what);
        const PlaylistStore::SplitPath parts = PlaylistStore::splitPath(row.path);
        CHECK(parts.folder == row.folder);
        CHECK(parts.name == row.name);
        // Folder plus name gives back the exact path, so no separator is lost or doubled.
        // "/m//x.mp3" keeps both slashes in "/m//", and "/m/" splits into itself and an empty
        // name.
        CHECK(parts.folder + parts.name == row.path);
    }
}

TEST_CASE("打开 appends the chosen file as a numbered entry")
{
    CorePlayer p;
    p.addTracks({"one.mp3", "two.mp3"});
    p.startTrack(1, 100);
    p.tick();
    const PlaybackState before = playbackState(p);

    SUBCASE("through the button")
    {
        p.addThroughDialog("/home/u/音乐/01. Intro v2.mp3");
    }
    SUBCASE("through the menu")
    {
        p.window.dialog.nextChoice = "/home/u/音乐/01. Intro v2.mp3";
        p.window.openMenuPicked.raise();
    }
    // Three showings: the test expects one for each of the two files addTracks put in and one for
    // this add, whichever way the dialog was opened.
    CHECK(p.window.dialog.showings == 3);
    CHECK(p.store.trackCounter() == 3);
    CHECK(p.store.trackFolders().back() == "/home/u/音乐/");
    CHECK(p.store.trackNames().back() == "01. Intro v2.mp3");
    CHECK(p.store.fullPath(2) == "/home/u/音乐/01. Intro v2.mp3");
    // An item's text is the running number, a full stop and the name, with no space between them.
    // Here that is 3 followed by a name that itself begins with digits and a full stop.
    CHECK(p.list().items.back() == "3.01. Intro v2.mp3");
    // The new item is not selected, and what plays plays on.
    CHECK(p.list().selection() == 1);
    CHECK(p.invariantsHold());
    CHECK(p.media.takeCalls().empty());
    CHECK(playbackState(p) == before);
}

TEST_CASE("a cancelled dialog adds nothing, though it last held a file")
{
    CorePlayer p;
    p.addTracks({"a.mp3"});
    // An empty choice stands for a cancelled dialog: the showing is counted, but the store and the
    // list still hold only a.mp3.
    p.addThroughDialog("");
    CHECK(p.window.dialog.showings == 2);
    CHECK(p.store.trackCounter() == 1);
    CHECK(p.list().items == Calls{"1.a.mp3"});
    CHECK(p.invariantsHold());
}

TEST_CASE("the same file added twice is two entries")
{
    CorePlayer p;
    p.addTracks({"a.mp3", "a.mp3"});
    CHECK(p.list().items == Calls{"1.a.mp3", "2.a.mp3"});
    CHECK(p.store.fullPath(0) == p.store.fullPath(1));
    CHECK(p.invariantsHold());
}

TEST_CASE("删除 removes the selected entry and renumbers the rest")
{
    struct Row
    {
        int selected;
        std::vector<std::string> texts;
        std::vector<std::string> names;
        int selectionAfter;
    };
    // With selection -1 nothing is deleted. Deleting index 0 or 1 leaves the selection on that
    // index, which is now the next item (b, then c). Deleting index 2, the last, leaves no item
    // there, so the selection becomes -1. Items that were renumbered are written with a space
    // after the full stop.
    const Row rows[] = {
        {-1, {"1.a.mp3", "2.b.mp3", "3.c.mp3"}, {"a.mp3", "b.mp3", "c.mp3"}, -1},
        {0, {"1. b.mp3", "2. c.mp3"}, {"b.mp3", "c.mp3"}, 0},
        {1, {"1. a.mp3", "2. c.mp3"}, {"a.mp3", "c.mp3"}, 1},
        {2, {"1. a.mp3", "2. b.mp3"}, {"a.mp3", "b.mp3"}, -1},
    };
    for (const Row& row : rows) {
        CAPTURE(row.selected);
        CorePlayer p;
        p.addTracks({"a.mp3", "b.mp3", "c.mp3"});
        p.list().selectIndex(row.selected);
        const PlaybackState before = playbackState(p);

        p.window.deleteButtonClicked.raise();
        CHECK(p.list().items == row.texts);
        CHECK(p.list().selection() == row.selectionAfter);
        CHECK(p.store.trackCounter() == int(row.texts.size()));
        CHECK(p.store.trackNames() == row.names);
        // addTracks puts every file under /music/, so the folders are that one folder repeated
        // once for each remaining entry.
        CHECK(p.store.trackFolders() == std::vector<std::string>(row.texts.size(), "/music/"));
        CHECK(p.invariantsHold());
        // The item selected in the deleted one's place is not played.
        CHECK(p.media.takeCalls().empty());
        CHECK(playbackState(p) == before);
    }
}

TEST_CASE("deleting the last entry empties everything, and the next add takes the short form")
{
    CorePlayer p;
    p.addTracks({"a.mp3", "b.mp3"});
    p.list().selectIndex(0);
    p.window.deleteButtonClicked.raise();
    // The first delete removes a and leaves the selection on b at index 0, so the second delete
    // removes b.
    p.window.deleteButtonClicked.raise();
    CHECK(p.list().items.empty());
    CHECK(p.list().selection() == -1);
    CHECK(p.store.trackCounter() == 0);
    CHECK(p.store.entryCount() == 0);

    p.addTracks({"c.mp3", "d.mp3", "e.mp3"});
    p.list().selectIndex(1);
    p.window.deleteButtonClicked.raise();
    p.addTracks({"f.mp3"});
    // Trace: c, d and e come in as 1.c, 2.d and 3.e. Deleting index 1 renumbers them to "1. c" and
    // "2. e". f then comes in as 3.f.mp3, in the form without a space.
    CHECK(p.list().items == Calls{"1. c.mp3", "2. e.mp3", "3.f.mp3"});
    CHECK(p.invariantsHold());
}

TEST_CASE("清除列表 empties the playlist and leaves playback alone")
{
    CorePlayer p;
    p.addTracks({"a.mp3", "b.mp3", "c.mp3"});
    p.startTrack(2, 50);
    const PlaybackState before = playbackState(p);

    p.window.clearButtonClicked.raise();
    CHECK(p.list().itemCount() == 0);
    CHECK(p.list().selection() == -1);
    CHECK(p.store.trackFolders().empty());
    CHECK(p.store.trackNames().empty());
    CHECK(p.store.trackCounter() == 0);
    p.window.clearButtonClicked.raise(); // an empty playlist stays empty
    CHECK(p.store.trackCounter() == 0);
    CHECK(p.media.takeCalls().empty());
    CHECK(playbackState(p) == before);

    p.addTracks({"new.mp3"});
    CHECK(p.list().items == Calls{"1.new.mp3"});
    // After a clear, numbering starts at 1 again, and a click on the new item loads it as it would
    // any track.
    p.list().userClick(0);
    CHECK(p.media.takeCalls() == loadCalls("new.mp3"));
}

TEST_CASE("a mixed sequence of edits keeps the store and the list in step")
{
    CorePlayer p;
    const char* steps[] = {"add a", "add b", "add c", "del 1", "add d", "del 0", "del -1", "add e",
                           "del 2", "clear", "add f", "add g", "del 0", "add h", "add i"};
    for (const std::string step : steps) {
        CAPTURE(step);
        if (step.starts_with("add")) {
            p.addTracks({step.substr(4) + ".mp3"});
        } else if (step.starts_with("del")) {
            p.list().selectIndex(std::stoi(step.substr(4)));
            p.window.deleteButtonClicked.raise();
        } else {
            p.window.clearButtonClicked.raise();
        }
        CHECK(p.invariantsHold());
    }
    // Trace: a b c; del 1 gives a c; add d gives a c d; del 0 gives c d; del -1 deletes nothing;
    // add e gives c d e; del 2 gives c d; clear empties the list; f g; del 0 gives g; then h and
    // i. Only g went through a renumbering, hence its spaced form.
    CHECK(p.list().items == Calls{"1. g.mp3", "2.h.mp3", "3.i.mp3"});
    CHECK(p.media.takeCalls().empty());
}
