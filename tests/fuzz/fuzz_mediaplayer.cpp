// libFuzzer target for the media player and for playlists: every input is a file that a user might pick.
//
// The whole input is written to a regular file, its tags read (bounded as the reader promises), and then
// loaded, measured, played from a position chosen by the input's last byte, left to decode for a moment,
// asked for its position and tags, stopped and destroyed. The
// last byte is part of the file too, so the MP3 seeds stay valid MP3s. The same bytes are then a .m3u and a
// .m3u8 playlist beside the track, looked up as names from the desktop are. Crashes, hangs (-timeout), leaks
// and undefined behaviour are findings; so is a broken promise of the MediaPlayer interface or of the
// look-up, checked below.

#include "filesystem/EightBitText.h"
#include "media/Mpg123MediaPlayer.h"
#include "media/TrackTagReader.h"
#include "platform/TrackTags.h"
#include "playlist/TrackFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A folder of the target's own, holding the track and the two playlists.
std::string g_folder;
std::string g_path;
int g_fd = -1;
const char* const PlaylistNames[] = {"list.m3u", "list.m3u8"};

void removeFiles()
{
    if (g_folder.empty())
        return;
    ::unlink(g_path.c_str());
    for (const char* name : PlaylistNames)
        ::unlink((g_folder + "/" + name).c_str());
    ::rmdir(g_folder.c_str());
}

void check(bool condition, const char* what, long long value)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz_mediaplayer: %s (got %lld)\n", what, value);
    std::abort();
}

bool writeInput(int fd, const uint8_t* data, size_t size)
{
    if (::ftruncate(fd, 0) != 0)
        return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// The input as playlists: what they stand for keeps to the look-up's bound, and every file is named from
// the root.
void checkPlaylists(const uint8_t* data, size_t size)
{
    std::vector<std::string> names;
    for (const char* name : PlaylistNames) {
        names.push_back(g_folder + "/" + name);
        const int fd = ::open(names.back().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const bool written = fd >= 0 && writeInput(fd, data, size);
        if (fd >= 0)
            ::close(fd);
        if (!written)
            return;
    }
    const TrackFiles found = TrackFiles::find(names);
    check(found.paths.size() <= TrackFiles::MaxFolderEntries, "a look-up beyond its bound of entries",
          (long long)found.paths.size());
    for (const std::string& path : found.paths)
        check(TrackFiles::isAbsolute(path), "a file not named from the root", (long long)path.size());
    // Each entry read is one of them at most, each playlist two (unreadable or no text, or its long lines and
    // the bytes past its bound).
    const size_t leftOut = found.skipped.size() + found.playlistNotes.size();
    check(leftOut <= TrackFiles::MaxFolderEntries + 2 * names.size(), "more left out than was read",
          (long long)leftOut);
}

// What the tag reader gives holds to its bounds, and its texts are UTF-8.
void checkTags(const TrackTags& tags)
{
    for (const std::string* text : {&tags.title, &tags.artist, &tags.album, &tags.albumArtist, &tags.genre,
                                    &tags.date, &tags.pictureMimeType}) {
        check(text->size() <= TrackTagReader::MaxTextBytes, "a tag's text beyond its bound",
              (long long)text->size());
        // ASCII, or UTF-8 with multi-byte characters.
        const bool ascii =
            std::all_of(text->begin(), text->end(), [](char c) { return (unsigned char)c < 0x80; });
        check(ascii || eightBitEncoding(*text) == EightBitEncoding::Utf8, "a tag's text that is no UTF-8",
              (long long)text->size());
    }
    check(tags.picture.size() <= TrackTagReader::MaxPictureBytes, "a picture beyond its bound",
          (long long)tags.picture.size());
}

// Where to start, from the low four bits of the selector: the edges of the track and of int.
int startPosition(unsigned selector, int lengthSeconds)
{
    const long long end = 1000LL * lengthSeconds;
    const long long table[16] = {-1,  0,       1,         500,        999,   1000,    end / 2, end - 1,
                                 end, end + 1, end + 999, end + 1000, 60000, INT_MAX, INT_MIN, -2};
    const long long value = table[selector & 15];
    return int(value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value);
}

// Lets the worker decode: until the position has stood still for a while (the end of a short input) or
// the deadline has passed.
int letItPlay(const Mpg123MediaPlayer& player, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    int last = player.positionMs();
    int still = 0;
    while (Clock::now() < deadline && still < 10) {
        std::this_thread::sleep_for(200us);
        const int now = player.positionMs();
        still = now == last ? still + 1 : 0;
        last = now;
    }
    return last;
}

// Every position the player reports lies inside the track it measured.
void checkPosition(int position, int lengthSeconds, const char* when)
{
    check(position >= 0, when, position);
    check(position < 1000LL * (lengthSeconds + 1), when, position);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-mediaplayer-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("fuzz_mediaplayer: mkdtemp");
        std::exit(2);
    }
    g_folder = pattern;
    g_path = g_folder + "/track.mp3";
    std::atexit(removeFiles);
    g_fd = ::open(g_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (g_fd < 0) {
        std::perror("fuzz_mediaplayer: open");
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!writeInput(g_fd, data, size))
        return 0;
    // Bits 0-3: where to start; bits 4-5: what else happens; bits 6-7: the sound device.
    const unsigned selector = size > 0 ? data[size - 1] : 0;
    const unsigned scenario = (selector >> 4) & 3;
    const unsigned device = selector >> 6;

    // Mostly a device that takes everything at once; also one that fails every write (the device goes
    // away mid-track) and one that cannot be opened (no device: the player keeps time alone, in real time).
    if (const std::shared_ptr<const TrackTags> tags = TrackTagReader::read(g_path, nullptr))
        checkTags(*tags);

    Mpg123MediaPlayer player = device == 2   ? Mpg123MediaPlayer("raw", "/dev/full")
                               : device == 3 ? Mpg123MediaPlayer("raw", "/nonexistent/fuzz.raw")
                                             : Mpg123MediaPlayer("test");
    player.open(g_path);
    // The length is measured on a thread of its own; the promises below are about the exact one.
    for (const auto deadline = Clock::now() + 5s; !player.lengthIsExact() && Clock::now() < deadline;)
        std::this_thread::sleep_for(100us);
    check(player.lengthIsExact(), "length not measured within 5 s", player.lengthSeconds());
    const int length = player.lengthSeconds();
    check(length >= 0, "negative length", length);
    check(player.positionMs() == 0, "position before play", player.positionMs());
    if (const std::shared_ptr<const TrackTags> tags = player.tags())
        checkTags(*tags);

    const int start = startPosition(selector, length);
    player.play(start);
    const int first = player.positionMs();
    checkPosition(first, length, "position right after play lies outside the track");

    checkPosition(letItPlay(player, 20ms), length, "position while playing lies outside the track");

    if (scenario == 1) {
        // A seek while the track sounds (or after it ended).
        player.play(startPosition(selector >> 2, length));
        checkPosition(letItPlay(player, 5ms), length, "position after a seek lies outside the track");
    }

    player.stop();
    check(player.positionMs() == 0, "position after stop", player.positionMs());
    check(player.lengthSeconds() == length, "length changed while playing", player.lengthSeconds());

    if (scenario == 3) {
        // Load the same file again while it sounds, play it and destroy the player in the middle.
        player.play(-1);
        std::this_thread::sleep_for(1ms);
        player.open(g_path);
        for (const auto deadline = Clock::now() + 5s; !player.lengthIsExact() && Clock::now() < deadline;)
            std::this_thread::sleep_for(100us);
        check(player.lengthSeconds() == length, "length differs on the second load", player.lengthSeconds());
        player.play(-1);
        std::this_thread::sleep_for(1ms);
    }

    checkPlaylists(data, size);
    return 0;
}
