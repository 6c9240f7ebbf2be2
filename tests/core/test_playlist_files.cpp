// Playlists among the names from the desktop: .m3u and .m3u8 files stand for their entries, read in the
// encoding their bytes tell, within their bounds; and what opening or dropping one appends and plays.
#include "CorePlayer.h"
#include "TempFolder.h"
#include "playlist/PlaylistFile.h"
#include "playlist/TrackFiles.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Note = TrackFiles::PlaylistNote;
using Names = std::vector<std::string>;

// The file: URI of a name from the root, every byte but the unreserved ones percent-encoded.
std::string fileUri(std::string name)
{
    std::string uri = "file://";
#ifdef _WIN32
    uri += '/';
    for (char& c : name)
        c = c == '\\' ? '/' : c;
#endif
    // Letters, digits and /-._~: pass through unchanged. Every other byte, each byte of a
    // multi-byte UTF-8 character included, becomes % and two upper-case hex digits, high nibble
    // first: a space, 0x20, gives 0x20 >> 4 = 2 and 0x20 & 15 = 0, so %20.
    for (const char c : name) {
        // The cast keeps bytes above 0x7F from going negative, so the shift and the mask both
        // index Hex within 0 to 15.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            std::string_view("/-._~:").find(c) != std::string_view::npos) {
            uri += c;
        } else {
            static constexpr char Hex[] = "0123456789ABCDEF";
            uri += '%';
            uri += Hex[byte >> 4];
            uri += Hex[byte & 15];
        }
    }
    return uri;
}

// GBK's bytes of 晴天, 周杰伦 and 七里香, as a Chinese Windows writes them.
const std::string GbkSunny = "\xC7\xE7\xCC\xEC";
const std::string GbkJay = "\xD6\xDC\xBD\xDC\xC2\xD7";
const std::string GbkQilixiang = "\xC6\xDF\xC0\xEF\xCF\xE3";

} // namespace

TEST_CASE("a playlist stands for its entries, in order, read in the encoding its bytes tell")
{
    TempFolder t;
    const std::string a = t.file("m/a.mp3");
    const std::string sunny = t.file("m/晴天.mp3");
    const std::string jay = t.file("m/周杰伦/七里香.mp3");
    const std::string cafe = t.file("m/Café.mp3");
    const std::string b = t.file("m/sub/b.mp3");
    const std::string c = t.file("m/album/c.mp3");
    const std::string d = t.file("m/album/D.MP3");
    // The text file in album shows that a folder entry yields only its MP3 files. D.MP3 shows that
    // the suffix matches in any letter case, and the row expects it before c.mp3, as a byte-wise
    // comparison of names would order them.
    t.file("m/album/notes.txt");
    // other.m3u exists as a playlist with an entry, so naming it from another playlist can be
    // checked to produce a note rather than its entries.
    const std::string other = t.file("m/other.m3u", "a.mp3\n");
    // name gives the path without making the file, so entries naming gone count as skipped; the
    // row with two such entries expects two.
    const std::string gone = t.name("m/gone.mp3");
    // One byte over MaxLineBytes: such a line is left out and noted. In the row with exactly
    // MaxLineBytes bytes, the line is taken as a name and then counts as skipped, since no such
    // file exists.
    const std::string longLine(PlaylistFile::MaxLineBytes + 1, 'x');

    // Rows leave skipped at 0 and notes empty unless they expect otherwise. The expected paths are
    // full names made by TempFolder, so each row also checks where relative entries lead.
    struct Row
    {
        std::string what;
        std::string playlist; // its name in m/
        std::string bytes;
        Names paths;
        size_t skipped = 0;
        std::vector<Note> notes = {};
    };
    const std::vector<Row> rows = {
        {"UTF-8 .m3u8 with #EXTM3U and #EXTINF",
         "list.m3u8",
         "#EXTM3U\n#EXTINF:215,周杰伦 - 晴天\n晴天.mp3\n#EXTINF:-1,A\na.mp3\n",
         {sunny, a}},
        {"GBK .m3u, CRLF",
         "gbk.m3u",
         GbkSunny + ".mp3\r\n" + GbkJay + "/" + GbkQilixiang + ".mp3\r\n",
         {sunny, jay}},
        {"GBK .m3u with #EXTINF in GBK",
         "extinf.m3u",
         "#EXTM3U\r\n#EXTINF:269," + GbkJay + " - " + GbkQilixiang + "\r\n" + GbkJay + "\\" + GbkQilixiang +
             ".mp3\r\n",
         {jay}},
        {"UTF-8 .m3u", "utf8.m3u", "周杰伦/七里香.mp3\n晴天.mp3\n", {jay, sunny}},
        {"a byte order mark makes a .m3u UTF-8", "bom.m3u", "\xEF\xBB\xBF晴天.mp3\n", {sunny}},
        {"a byte order mark before #EXTM3U", "bom-ext.m3u8", "\xEF\xBB\xBF#EXTM3U\r\nCafé.mp3\r\n", {cafe}},
        {"Latin-1 .m3u", "latin1.m3u", "Caf\xE9.mp3\n", {cafe}},
        {"GBK in a .m3u8 is not decoded", "gbk.m3u8", GbkSunny + ".mp3\na.mp3\n", {a}, 1},
        {"CR alone, blank lines, spaces and tabs around names",
         "lines.m3u",
         "\r\n  a.mp3\t\r\r\n\n\t晴天.mp3  \r",
         {a, sunny}},
        {"the ends of the last line are optional", "end.m3u", "a.mp3\nsub/b.mp3", {a, b}},
        {"absolute names", "absolute.m3u", b + "\n" + a + "\n", {b, a}},
        {"backslashes", "backslash.m3u", "sub\\b.mp3\r\n", {b}},
        {"file: URIs as drops take them",
         "uris.m3u",
         fileUri(sunny) + "\n" + fileUri(a) + "?query#fragment\n" + "FILE://localhost" +
             fileUri(b).substr(7) + "\n" + "file://elsewhere/m/a.mp3\n",
         {sunny, a, b},
         0,
         {{Note::Kind::NotLocal, "file://elsewhere/m/a.mp3"}}},
        {"remote entries are not followed, the rest is",
         "remote.m3u",
         "http://radio.example/live.mp3\na.mp3\nHTTPS://example.org/b.mp3\nrtsp://x/y\nsub/b.mp3\n",
         {a, b},
         0,
         {{Note::Kind::NotLocal, "http://radio.example/live.mp3"},
          {Note::Kind::NotLocal, "HTTPS://example.org/b.mp3"},
          {Note::Kind::NotLocal, "rtsp://x/y"}}},
        {"missing entries are skipped", "missing.m3u", gone + "\na.mp3\n" + gone + "\n", {a}, 2},
        {"a folder stands for its MP3 files", "folder.m3u", "album\na.mp3\n", {d, c, a}},
        {"a playlist in a playlist is not followed, itself neither",
         "nested.m3u",
         "other.m3u\na.mp3\nnested.m3u\n",
         {a},
         0,
         {{Note::Kind::Playlist, other}, {Note::Kind::Playlist, t.name("m/nested.m3u")}}},
        {"a line too long is left out, the lines around it are not",
         "long.m3u",
         "a.mp3\n" + longLine + "\n#" + longLine + "\nsub/b.mp3\n",
         {a, b},
         0,
         {{Note::Kind::LongLines, t.name("m/long.m3u")}}},
        {"a line just short of the bound is a name",
         "long-name.m3u",
         std::string(PlaylistFile::MaxLineBytes, 'y') + "\na.mp3\n",
         {a},
         1},
        {"a binary file is no playlist",
         "binary.m3u",
         std::string("a.mp3\n\x00\x01\x02\xff\n", 10) + "晴天.mp3\n",
         {},
         0,
         {{Note::Kind::NoText, t.name("m/binary.m3u")}}},
        {"UTF-16 is no text either",
         "utf16.m3u",
         std::string("\xFF\xFE"
                     "a\0.\0m\0p\0"
                     "3\0\n\0",
                     14),
         {},
         0,
         {{Note::Kind::NoText, t.name("m/utf16.m3u")}}},
        {"an empty playlist stands for nothing", "empty.m3u", "", {}},
        {"only comments", "comments.m3u", "#EXTM3U\n#EXTINF:1,x\n", {}},
        {"the suffix in any letter case", "UPPER.M3U8", "a.mp3\n", {a}},
    };
    // Each row writes its own playlist into m/, next to the tracks, and looks it up alone. No row
    // reaches the bound of entries, so foldersCut stays empty.
    for (const Row& row : rows) {
        CAPTURE(row.what);
        const std::string playlist = t.file("m/" + row.playlist, row.bytes);
        const TrackFiles found = TrackFiles::find({playlist});
        CHECK(found.paths == row.paths);
        CHECK(found.skipped.size() == row.skipped);
        CHECK(found.playlistNotes == row.notes);
        CHECK(found.foldersCut.empty());
    }
}

TEST_CASE("a playlist's entries are taken from its folder, and skipped by the names they stand for")
{
    TempFolder t;
    const std::string a = t.file("music/a.mp3");
    // Both entries are relative and must be resolved from lists/, the playlist's own folder, not
    // from the working directory.
    const std::string playlist = t.file("lists/up.m3u", "../music/a.mp3\n../music/gone.mp3\n");
    const fs::path before = fs::current_path();
    // The working directory moves to the root so the playlist itself can be named relatively. It
    // is restored right after find, before any REQUIRE can end the test.
    fs::current_path(t.root);
    const TrackFiles found = TrackFiles::find({"lists/up.m3u"});
    fs::current_path(before);
    REQUIRE(found.paths.size() == 1);
    // fs::equivalent compares the files themselves, so the check holds however the found path is
    // spelled.
    CHECK(fs::equivalent(pathOf(found.paths[0]), pathOf(a)));
    REQUIRE(found.skipped.size() == 1);
    // The skipped name is absolute and, once normalized, is music/gone.mp3 under the root: it is
    // reported by the file it stands for, not as the playlist wrote it.
    CHECK(TrackFiles::isAbsolute(found.skipped[0]));
    CHECK(pathOf(found.skipped[0]).lexically_normal() == pathOf(t.name("music/gone.mp3")).lexically_normal());
}

#ifdef _WIN32
TEST_CASE("a Windows playlist's drive letters, names from the drive's root and file: URIs of a drive")
{
    TempFolder t;
    const std::string a = t.file("m/a.mp3");
    const std::string b = t.file("m/sub/b.mp3");
    // \...\m\sub\b.mp3: from the root of the playlist's drive.
    const std::string fromRoot = b.substr(2);
    std::string forward = a;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    // Four spellings: a with its drive letter, b from the drive's root, a with forward slashes,
    // and b as a file: URI. Each must resolve, giving a, b, a, b.
    const std::string playlist =
        t.file("m/windows.m3u", a + "\r\n" + fromRoot + "\r\n" + forward + "\r\n" + fileUri(b) + "\r\n");
    // Checks that the temporary folder's path begins with a drive letter and colon, so that
    // substr(2) removed exactly that prefix.
    REQUIRE(a[1] == ':');
    const TrackFiles found = TrackFiles::find({playlist});
    CHECK(found.paths == Names{a, b, a, b});
    CHECK(found.skipped.empty());
}
#else
TEST_CASE("on Linux a backslash is taken as a separator only where the name with it names nothing")
{
    TempFolder t;
    const std::string literal = t.file("m/x\\y.mp3");
    t.file("m/x/y.mp3"); // named by "x\\y.mp3" too, were the backslash taken first
    const std::string b = t.file("m/sub/b.mp3");
    // x\y.mp3 names the file whose name holds the backslash, and that file wins over x/y.mp3.
    // sub\b.mp3 names nothing as written, so the backslash is read as a separator and sub/b.mp3 is
    // found. sub\gone.mp3 names nothing either way and is skipped under its name as written.
    const std::string playlist = t.file("m/backslash.m3u", "x\\y.mp3\nsub\\b.mp3\nsub\\gone.mp3\n");
    const TrackFiles found = TrackFiles::find({playlist});
    CHECK(found.paths == Names{literal, b});
    CHECK(found.skipped == Names{t.name("m/sub\\gone.mp3")});
}
#endif

TEST_CASE("a playlist among other names; named twice, it adds its entries once")
{
    TempFolder t;
    const std::string a = t.file("m/a.mp3");
    const std::string b = t.file("m/b.mp3");
    const std::string x = t.file("x.mp3");
    const std::string playlist = t.file("m/list.m3u", "b.mp3\na.mp3\n");
    // The playlist stands for b then a where it first appears, and its second naming adds nothing.
    // a, named directly, still counts on its own, so a appears twice.
    const TrackFiles found = TrackFiles::find({x, playlist, a, playlist});
    CHECK(found.paths == Names{x, b, a, a});
    CHECK(found.skipped.empty());
}

TEST_CASE("a folder holding playlists stands for its MP3 files alone")
{
    TempFolder t;
    const std::string a = t.file("m/a.mp3");
    // The playlist in the folder lists a twice, yet only the folder's one MP3 file comes back: a
    // playlist met while listing a folder is not read.
    t.file("m/list.m3u", "a.mp3\na.mp3\n");
    CHECK(TrackFiles::find({t.name("m")}).paths == Names{a});
}

TEST_CASE("a playlist's entries count against the look-up's bound of entries")
{
    TempFolder t;
    const std::string a = t.file("m/a.mp3");
    const std::string x = t.file("x.mp3");
    std::string bytes;
    // MaxFolderEntries + 1 lines, one more than the bound allows.
    for (size_t i = 0; i <= TrackFiles::MaxFolderEntries; ++i)
        bytes += "a.mp3\n";
    const std::string big = t.file("m/big.m3u", bytes);
    const std::string after = t.file("m/after.m3u", "a.mp3\n");
    // Trace: big gives MaxFolderEntries entries and is cut; x still follows as the last path;
    // after adds nothing. Both playlists are listed in foldersCut.
    const TrackFiles found = TrackFiles::find({big, x, after});
    CHECK(found.paths.size() == TrackFiles::MaxFolderEntries + 1);
    CHECK(found.paths.back() == x);
    CHECK(found.foldersCut == Names{big, after});
}

TEST_CASE("a playlist past its bound of bytes is read to its last whole line before the bound")
{
    TempFolder t;
    const std::string sunny = t.file("m/晴天.mp3");
    t.file("m/周杰伦.mp3");
    // GBK from start to end: a cut in the middle of a character must not make the rest read as Latin-1.
    std::string bytes = GbkSunny + ".mp3\r\n";
    // Each comment line is '#', three copies of the six bytes of GbkQilixiang, and CRLF: 21 bytes.
    // Whole lines are added only while they stay below MaxBytes - 1.
    std::string comment = "#";
    for (int i = 0; i < 3; ++i)
        comment += GbkQilixiang;
    comment += "\r\n";
    while (bytes.size() + comment.size() < PlaylistFile::MaxBytes - 1)
        bytes += comment;
    // A last comment line starts with '#' and is padded with x to MaxBytes - 1 bytes, so the next
    // byte appended sits at index MaxBytes - 1, the last byte within the bound.
    bytes += '#';
    bytes.resize(PlaylistFile::MaxBytes - 1, 'x');
    // Past the bound: the rest of a comment, and a file that is there.
    bytes += GbkQilixiang + "\r\n" + GbkJay + ".mp3\r\n";
    REQUIRE(bytes.size() > PlaylistFile::MaxBytes);
    // The bound falls inside the last character of a line.
    REQUIRE(static_cast<unsigned char>(bytes[PlaylistFile::MaxBytes - 1]) == 0xC6);
    const std::string big = t.file("m/big.m3u", bytes);
    // Only the first line yields a name. The cut falls inside the padded comment, whose partial
    // line is dropped, and the GbkJay entry past the bound is not taken even though its file
    // exists. The PastBytes note names the playlist.
    const TrackFiles found = TrackFiles::find({big});
    CHECK(found.paths == Names{sunny});
    CHECK(found.playlistNotes == std::vector<Note>{{Note::Kind::PastBytes, big}});
}

TEST_CASE("a playlist opened or dropped appends its files; the first plays as the names' first would")
{
    TempFolder t;
    const std::string x = t.file("m/x.mp3");
    const std::string y = t.file("m/音乐/y.mp3");
    // The playlist mixes an ordinary entry, a remote URL that only yields a note, and a last line
    // in non-UTF-8 bytes with a backslash; the store must end up holding that last entry as y's
    // full path.
    const std::string playlist = t.file("m/list.m3u", "#EXTM3U\r\nx.mp3\r\nhttp://radio.example/\r\n" +
                                                          std::string("\xD2\xF4\xC0\xD6") + "\\y.mp3\r\n");
    CorePlayer p;
    p.addTracks({"a.mp3"});

    SUBCASE("opened: the first plays")
    {
        // Opening while a track plays still starts the playlist's first file: the media player is
        // asked to open x and play, and the selection moves to it at index 1.
        p.startTrack(0, 30);
        p.app.desktopFiles().OpenFiles({playlist});
        p.settle();
        CHECK(p.media.takeCalls() == Calls{"open " + x, "play -1"});
        CHECK(p.list().selection() == 1);
    }
    SUBCASE("dropped while a track plays: it plays on")
    {
        // A drop while a track plays only appends: there are no media calls, and the selection
        // stays on the playing item.
        p.startTrack(0, 30);
        p.app.desktopFiles().DropFiles({playlist});
        p.settle();
        CHECK(p.media.takeCalls().empty());
        CHECK(p.list().selection() == 0);
    }
    SUBCASE("dropped on a stopped player: the first plays")
    {
        p.app.desktopFiles().DropFiles({playlist});
        p.settle();
        CHECK(p.media.takeCalls() == Calls{"open " + x, "play -1"});
    }
    CHECK(p.list().items == Calls{"1.a.mp3", "2.x.mp3", "3.y.mp3"});
    CHECK(p.store.fullPath(2) == y);
    // Whichever way the playlist came in, one report comes back, carrying the note for the remote
    // entry.
    REQUIRE(p.reported.size() == 1);
    CHECK(p.reported[0].playlistNotes == std::vector<Note>{{Note::Kind::NotLocal, "http://radio.example/"}});
    CHECK(p.invariantsHold());
}
