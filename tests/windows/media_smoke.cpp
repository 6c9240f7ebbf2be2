// The media player as built for Windows: its own file access (UTF-16 names, only regular disk files),
// libmpg123 and libout123 cross-built from Debian's source, run on the tracks in tests/fixtures/.
// MUQING_FIXTURES names the fixtures folder as Windows sees it.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest/doctest.h>

#include "BadInputRun.h"
#include "filesystem/FileSystem.h"
#include "filesystem/WindowsFileOpen.h"
#include "media/LoadedTrack.h"
#include "media/Mpg123MediaPlayer.h"
#include "media/TrackFile.h"
#include "media/TrackTagReader.h"
#include "media/WasapiLibrary.h"
#include "media/WasapiSoundOutput.h"
#include "platform/TrackTags.h"

#include <windows.h>

#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Every frame count and byte offset below divides or multiplies by this, so a frame of 16-bit
// stereo is two little-endian samples, left then right.
constexpr int kFrameBytes = 4; // the player's output: 16-bit stereo

// Converts UTF-8 to UTF-16 in two passes: the first call only measures the result, the second
// fills a string of exactly that length.
std::wstring wide(const std::string& text)
{
    // An empty string returns at once, before either converter call.
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring result(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length);
    return result;
}

// The reverse of wide(), with the same two-pass measure-then-fill shape; the program's APIs take
// UTF-8 paths, and the Windows calls in this test take UTF-16 ones.
std::string utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length, nullptr, nullptr);
    return result;
}

std::string fixturesFolder()
{
    // Read through the wide environment block so that a folder name outside the ANSI code page
    // reaches utf8() whole.
    const wchar_t* folder = _wgetenv(L"MUQING_FIXTURES");
    // Without the variable no fixture can be named, so the whole test stops here instead of
    // failing on every path.
    REQUIRE_MESSAGE(folder != nullptr, "MUQING_FIXTURES must name the fixtures folder");
    return utf8(folder);
}

std::string fixture(const std::string& name)
{
    // No check that the file exists; a missing fixture surfaces later as a failing REQUIRE in the
    // decoder or the player.
    return fixturesFolder() + "\\" + name;
}

// A fresh folder under the user's temporary folder, removed with what it holds.
class ScratchFolder
{
public:
    // The name joins the process id and the tick count, so runs side by side and scratch folders
    // made one after another in the same process do not collide; a folder that already exists
    // makes CreateDirectoryW fail and stops the test.
    ScratchFolder()
    {
        wchar_t temp[MAX_PATH + 1];
        // GetTempPathW reports the length without the terminating NUL, and the path it gives ends
        // in a backslash, so no separator is added before the folder's own name.
        const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        REQUIRE(length > 0);
        m_path = std::wstring(temp, length) + L"muqing-smoke-" + std::to_wstring(GetCurrentProcessId()) +
                 L"-" + std::to_wstring(GetTickCount64());
        REQUIRE(CreateDirectoryW(m_path.c_str(), nullptr));
    }
    // Everything put in the folder by a test goes with it, including what the player wrote there.
    ~ScratchFolder() { removeTree(m_path); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::wstring widePath(const std::wstring& name) const { return m_path + L"\\" + name; }
    // Round-trips through UTF-16 so that a Chinese name gets the same UTF-8 spelling that utf8()
    // gives a full path elsewhere in the tests.
    std::string path(const std::string& name) const { return utf8(widePath(wide(name))); }

private:
    // Depth-first: files are deleted and subfolders emptied before RemoveDirectoryW, which only
    // removes an empty folder; failures are ignored, as nothing here can act on them.
    static void removeTree(const std::wstring& folder)
    {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                // Every listing holds the folder itself and its parent; following either would
                // recurse out of the scratch folder.
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring path = folder + L"\\" + name;
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(path);
                else
                    DeleteFileW(path.c_str());
            } while (FindNextFileW(find, &entry));
            // FindClose runs only when FindFirstFileW returned a handle; an empty or unreadable
            // folder still goes on to RemoveDirectoryW.
            FindClose(find);
        }
        RemoveDirectoryW(folder.c_str());
    }

    std::wstring m_path;
};

// Whole file as bytes, or an empty vector when it cannot be opened, so a file the player never
// wrote counts as zero bytes.
std::vector<unsigned char> readWhole(const std::wstring& path)
{
    std::vector<unsigned char> bytes;
    // The deleter closes the FILE on every return; unique_ptr calls it only for a non-null
    // pointer, so a failed open closes nothing.
    std::unique_ptr<FILE, decltype(&std::fclose)> file(_wfopen(path.c_str(), L"rb"), &std::fclose);
    if (!file)
        return bytes;
    unsigned char block[65536];
    size_t got = 0;
    // Reads 64 KiB at a time until fread gives 0, appending only the bytes actually read so the
    // last short block adds no padding.
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0)
        bytes.insert(bytes.end(), block, block + got);
    return bytes;
}

// What libmpg123 decodes from the whole file through its own reader, in the player's output format,
// scanned first like every file the player opens.
struct Decoded
{
    // Samples per second per channel, as libmpg123 reports the stream's format; endMs() divides by
    // it, so it must be non-zero first.
    long rate = 0;
    // Interleaved signed 16-bit stereo, little-endian, kFrameBytes per frame.
    std::vector<unsigned char> pcm;
    int64_t frames() const { return int64_t(pcm.size()) / kFrameBytes; }
    // Truncates toward zero: for example 220500 frames at 44100 Hz give 5000 ms, and 220499 frames
    // give 4999 ms.
    int endMs() const { return int(frames() * 1000 / rate); }
    std::vector<unsigned char> from(int64_t frame) const
    {
        // Clamped to the size so that a start past the end yields an empty vector instead of an
        // iterator beyond pcm.end().
        const size_t offset = std::min(pcm.size(), size_t(frame) * kFrameBytes);
        return {pcm.begin() + ptrdiff_t(offset), pcm.end()};
    }
};

// Forces stereo signed 16-bit output so the bytes compare one for one with what the player writes;
// MPG123_GAPLESS trims the encoder's delay and padding, and MPG123_QUIET keeps libmpg123's
// messages off the test output.
Decoded decodeAll(const std::string& path)
{
    Decoded result;
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> handle(mpg123_new(nullptr, &error),
                                                                    &mpg123_delete);
    REQUIRE(handle);
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.);
    int channels = 0;
    int encoding = 0;
    // libmpg123 for Windows takes UTF-8 names.
    REQUIRE(mpg123_open_fixed(handle.get(), path.c_str(), MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK);
    REQUIRE(mpg123_getformat(handle.get(), &result.rate, &channels, &encoding) == MPG123_OK);
    // Scanning reads the whole stream first, which gives libmpg123 the exact length before any
    // sample is decoded.
    REQUIRE(mpg123_scan(handle.get()) == MPG123_OK);
    std::vector<unsigned char> block(65536);
    for (;;) {
        size_t bytes = 0;
        const int status = mpg123_read(handle.get(), block.data(), block.size(), &bytes);
        // Bytes are kept even on the call that ends the loop, since the last call can still return
        // samples along with its final status.
        result.pcm.insert(result.pcm.end(), block.begin(), block.begin() + ptrdiff_t(bytes));
        // MPG123_DONE at the end, or any error on a damaged stream, stops here; a truncated file
        // therefore decodes to what could be read from it.
        if (status != MPG123_OK && status != MPG123_NEW_FORMAT)
            break;
    }
    return result;
}

// The samples of a WAV file that libout123's "wav" driver wrote, and the size its header gives them.
struct Wav
{
    // Stays false for a file too short for the header or without RIFF and data where the canonical
    // layout puts them.
    bool valid = false;
    // The length that the header claims for the samples, checked apart from the bytes that
    // actually follow it.
    uint32_t dataSizeField = 0;
    // Everything after the 44-byte header.
    std::vector<unsigned char> data;
};

// Reads the canonical 44-byte layout only: the data chunk's tag at 36, its length at 40, samples
// from 44; a header with any extra chunk reads as invalid.
Wav readWav(const std::wstring& path)
{
    const std::vector<unsigned char> all = readWhole(path);
    Wav wav;
    if (all.size() < 44 || std::memcmp(all.data(), "RIFF", 4) != 0 ||
        std::memcmp(all.data() + 36, "data", 4) != 0)
        return wav;
    wav.valid = true;
    // A plain copy of four bytes, which takes the field's little-endian order as it stands on
    // Windows.
    std::memcpy(&wav.dataSizeField, all.data() + 40, 4);
    wav.data.assign(all.begin() + 44, all.end());
    return wav;
}

// Polls until the condition holds; the limit only catches a player that hangs.
bool becomes(const std::function<bool()>& condition, std::chrono::seconds limit = 20s)
{
    // Measured on the steady clock, so a change of the wall clock neither cuts the wait short nor
    // stretches it.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // A poll every 5 ms keeps the wait short without spinning on the player's state.
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Plays path from startMs through the "wav" driver into output until the player's position stands at
// the end of the track, and returns what was written.
Wav playIntoWav(const std::string& path, int startMs, int endMs, const std::wstring& output)
{
    {
        // Output goes to the named libout123 driver, with the given path as the driver's output
        // file.
        Mpg123MediaPlayer player("wav", utf8(output));
        player.open(path);
        // A start of -1 plays from the beginning; the test cases turn -1 into frame 0 for the
        // expected samples.
        player.play(startMs);
        // The position must reach exactly endMs; a player that stops elsewhere runs out the 20 s
        // limit, fails this CHECK, and the file is still read.
        CHECK(becomes([&] { return player.positionMs() == endMs; }));
    } // the header gets its sizes when the driver closes
    return readWav(output);
}

// A named pipe that a client can open at once: what a user could pick by typing \\.\pipe\name.
class PipeServer
{
public:
    // An outbound byte-mode pipe; if creation fails the handle is INVALID_HANDLE_VALUE, which
    // listening() reports and the destructor skips.
    explicit PipeServer(const std::wstring& name)
        : m_handle(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                    PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr))
    {
    }
    ~PipeServer()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;
    bool listening() const { return m_handle != INVALID_HANDLE_VALUE; }
    // Whether a client has opened the pipe since it was made (and maybe closed it again).
    bool wasOpened() const
    {
        // Switched to non-blocking just for this query, so ConnectNamedPipe returns at once
        // instead of waiting for a client.
        DWORD mode = PIPE_NOWAIT;
        SetNamedPipeHandleState(m_handle, &mode, nullptr, nullptr);
        // ERROR_PIPE_CONNECTED means a client holds the pipe and ERROR_NO_DATA means one opened it
        // and closed it again; with no client the call fails with some other code and the result
        // is false.
        const bool connected = !ConnectNamedPipe(m_handle, nullptr) &&
                               (GetLastError() == ERROR_PIPE_CONNECTED || GetLastError() == ERROR_NO_DATA);
        // Blocking mode is restored so the pipe is as it was made for the rest of the test.
        mode = PIPE_WAIT;
        SetNamedPipeHandleState(m_handle, &mode, nullptr, nullptr);
        return connected;
    }

private:
    HANDLE m_handle;
};

} // namespace

// Each fixture is decoded independently as the reference; the player's length must agree both with
// that decode, in whole seconds, and with the nominal length in the table.
TEST_CASE("length is the whole seconds of the decoded samples")
{
    struct Case
    {
        const char* file;
        int nominalSeconds;
    };
    const Case cases[] = {
        {"cbr-440hz.mp3", 5},         {"cbr-info-660hz.mp3", 3},
        {"vbr-xing-550hz.mp3", 3},    {"vbr-notag-770hz.mp3", 3},
        {"mpeg2-22khz-330hz.mp3", 3}, {"mpeg25-8khz-880hz.mp3", 3},
        {"layer2-1000hz.mp3", 3},     {"tagged-440hz.mp3", 1},
        {"truncated-660hz.mp3", 1},   {"truncated-info-660hz.mp3", 1},
    };
    ScratchFolder scratch;
    for (const Case& c : cases) {
        CAPTURE(c.file);
        const Decoded decoded = decodeAll(fixture(c.file));
        REQUIRE(decoded.rate > 0);
        // The "raw" driver's file is only named; this test opens tracks and never plays them.
        Mpg123MediaPlayer player("raw", scratch.path("unused.raw"));
        player.open(fixture(c.file));
        // The length becomes exact some time after open, once the player has scanned the file, so
        // this waits for it before reading.
        CHECK(becomes([&] { return player.lengthIsExact(); }));
        // Whole seconds by truncation: for example 132300 frames at 44100 Hz are exactly 3 s, and
        // one frame less gives 2.
        CHECK(player.lengthSeconds() == int(decoded.frames() / decoded.rate));
        CHECK(player.lengthSeconds() == c.nominalSeconds);
        // Opening alone leaves the position at the start.
        CHECK(player.positionMs() == 0);
    }
}

TEST_CASE("play writes the decoded samples from its start into a WAV file")
{
    struct Case
    {
        const char* file;
        int startMs;
        // After a seek into this 8 kbit/s stream libmpg123 rounds a few samples 1 step apart from a
        // straight decode; every other stream comes out bit for bit the same.
        int tolerance;
    };
    const Case cases[] = {
        {"cbr-440hz.mp3", -1, 0},
        {"cbr-440hz.mp3", 2000, 0},
        {"vbr-xing-550hz.mp3", 1500, 0},
        {"vbr-notag-770hz.mp3", 2000, 0},
        {"mpeg2-22khz-330hz.mp3", 2000, 0},
        {"mpeg25-8khz-880hz.mp3", 1001, 1},
        {"layer2-1000hz.mp3", 2000, 0},
        {"tagged-440hz.mp3", 500, 0},
        {"truncated-info-660hz.mp3", 1000, 0},
    };
    ScratchFolder scratch;
    for (const Case& c : cases) {
        CAPTURE(c.file);
        CAPTURE(c.startMs);
        const Decoded decoded = decodeAll(fixture(c.file));
        // The expected start in frames, truncated: for example 2000 ms at 44100 Hz is frame 88200,
        // and 1001 ms at 8000 Hz is frame 8008.
        const int64_t startFrame = c.startMs < 0 ? 0 : int64_t(c.startMs) * decoded.rate / 1000;
        const std::vector<unsigned char> expected = decoded.from(startFrame);
        // Playing stops at the decoded end, so the file should hold the samples from startFrame
        // through the last.
        const Wav wav =
            playIntoWav(fixture(c.file), c.startMs, decoded.endMs(), scratch.widePath(L"out.wav"));
        REQUIRE(wav.valid);
        // The header's length field is checked apart from the bytes actually written after it.
        CHECK(wav.dataSizeField == expected.size());
        REQUIRE(wav.data.size() == expected.size());
        int largest = 0;
        // Walks the bytes two at a time as signed 16-bit samples, left and right alike; i + 1 <
        // size leaves out a trailing odd byte.
        for (size_t i = 0; i + 1 < expected.size(); i += 2) {
            const auto sample = [](const std::vector<unsigned char>& v, size_t at) {
                // Little-endian bytes to a signed sample: 0xFF, 0xFF become 0xFFFF and then -1;
                // 0x00, 0x80 become -32768.
                return int(int16_t(uint16_t(v[at] | v[at + 1] << 8)));
            };
            largest = std::max(largest, std::abs(sample(wav.data, i) - sample(expected, i)));
        }
        // The largest difference between any pair of samples; 0 demands bit-exact output.
        CHECK(largest <= c.tolerance);
    }
}

TEST_CASE("a track with a Chinese name opens, plays and is written to a Chinese name")
{
    ScratchFolder scratch;
    const std::wstring track = scratch.widePath(L"测试音.mp3");
    // TRUE makes the copy fail if the name already exists, which a fresh scratch folder rules out.
    REQUIRE(CopyFileW(wide(fixture("cbr-info-660hz.mp3")).c_str(), track.c_str(), TRUE));
    const Decoded decoded = decodeAll(fixture("cbr-info-660hz.mp3"));

    // The same path spelled with forward slashes.
    std::string forward = utf8(track);
    std::replace(forward.begin(), forward.end(), '\\', '/');
    // Folders divided by backslashes, or by forward slashes as a path may come written.
    for (const std::string& path : {utf8(track), forward}) {
        CAPTURE(path);
        // A fresh player for each spelling, so the second open cannot lean on the first.
        Mpg123MediaPlayer player("raw", scratch.path("unused.raw"));
        player.open(path);
        CHECK(becomes([&] { return player.lengthIsExact(); }));
        CHECK(player.lengthSeconds() == 3);
    }

    // Both ends carry Chinese names: the track read and the WAV file that the driver creates.
    const Wav wav = playIntoWav(utf8(track), -1, decoded.endMs(), scratch.widePath(L"播放输出.wav"));
    REQUIRE(wav.valid);
    CHECK(wav.dataSizeField == decoded.pcm.size());
    // Played from the start, the output must equal the whole independent decode byte for byte.
    CHECK(wav.data == decoded.pcm);
}

TEST_CASE("a file that cannot be played is a silent track of length 0")
{
    ScratchFolder scratch;
    // A folder whose name ends in .mp3, so that only its kind, and not its name, marks it as
    // unplayable.
    REQUIRE(CreateDirectoryW(scratch.widePath(L"folder.mp3").c_str(), nullptr));
    // The process id keeps this pipe's name apart from any other run's.
    const std::wstring pipeName = L"\\\\.\\pipe\\muqing-smoke-" + std::to_wstring(GetCurrentProcessId());
    PipeServer pipe(pipeName);
    REQUIRE(pipe.listening());

    const std::string bad[] = {
        fixture("empty.mp3"),
        fixture("text.mp3"),
        fixture("random.mp3"),
        fixture("id3-only.mp3"),
        fixture("wave.mp3"),
        fixture("picture.mp3"),
        scratch.path("folder.mp3"),
        scratch.path("missing.mp3"),
        std::string(),
        utf8(pipeName),
        "NUL",
        "CONIN$",
        "\\\\.\\CON",
        // No UTF-8: a byte that cannot start a character.
        fixturesFolder() + "\\\xff.mp3",
        // A NUL inside the name would open the file named by what stands before it.
        fixture("cbr-440hz.mp3") + std::string("\0.txt", 5),
    };
    // A playable track handed to runBadInput alongside each bad path; the output bound below is
    // measured against it.
    const std::string good = fixture("cbr-440hz.mp3");
    const Decoded goodTrack = decodeAll(good);
    for (const std::string& path : bad) {
        CAPTURE(path);
        // One output path for every case, deleted at the end of each so that one case's bytes
        // never count toward the next.
        const std::string output = scratch.path("bad-input.raw");
        const BadInputRun seen = runBadInput(good, path, output);
        // A run that did not end makes the other readings meaningless, so the case stops here.
        REQUIRE_MESSAGE(seen.ended, "the player hung");
        CHECK(seen.length == 0);
        CHECK(seen.positionAfterPlay == 0);
        CHECK(seen.positionAfterSeek == 0);
        CHECK(seen.positionAfterStop == 0);
        // The output holds at most the good track from 1 s: the bad file sounded nothing of its own.
        CHECK(readWhole(wide(output)).size() <= goodTrack.from(goodTrack.rate).size());
        DeleteFileW(wide(output).c_str());
    }
}

TEST_CASE("only a regular file with something in it opens as a track file")
{
    ScratchFolder scratch;
    REQUIRE(CreateDirectoryW(scratch.widePath(L"folder.mp3").c_str(), nullptr));
    const std::wstring pipeName = L"\\\\.\\pipe\\muqing-track-file-" + std::to_wstring(GetCurrentProcessId());
    PipeServer pipe(pipeName);
    REQUIRE(pipe.listening());

    // Every path here must give no FILE at all: empty, not a regular file, absent, a pipe, a
    // device name, or no name.
    const std::string notTracks[] = {
        fixture("empty.mp3"),
        scratch.path("folder.mp3"),
        scratch.path("missing.mp3"),
        utf8(pipeName),
        "NUL",
        "COM1",
        "CONIN$",
        "",
    };
    for (const std::string& path : notTracks) {
        CAPTURE(path);
        // Null is expected, and unique_ptr skips the fclose deleter for a null pointer.
        std::unique_ptr<FILE, decltype(&std::fclose)> file(TrackFile::open(path), &std::fclose);
        CHECK(file == nullptr);
    }
    // Its contents are no audio, yet as a regular non-empty file it opens.
    std::unique_ptr<FILE, decltype(&std::fclose)> text(TrackFile::open(fixture("text.mp3")), &std::fclose);
    CHECK(text != nullptr);
}

TEST_CASE("a device's name is never opened: opening one alone can act on it")
{
    const std::wstring pipeName = L"\\\\.\\pipe\\muqing-device-" + std::to_wstring(GetCurrentProcessId());
    PipeServer pipe(pipeName);
    REQUIRE(pipe.listening());
    // Checked before the open, so that a later connection can only come from the code under test.
    REQUIRE_FALSE(pipe.wasOpened());
    std::unique_ptr<FILE, decltype(&std::fclose)> file(TrackFile::open(utf8(pipeName)), &std::fclose);
    CHECK(file == nullptr);
    // The pipe is classed Other without being opened either.
    CHECK(FileSystem::kind(utf8(pipeName)) == FileSystem::Kind::Other);
    // The pipe's server never had the player for a client.
    CHECK_FALSE(pipe.wasOpened());

    struct Case
    {
        const wchar_t* name;
        bool device;
    };
    // Devices include reserved names with an extension, a trailing space or colon, forward slashes
    // or a superscript digit, and the device-namespace prefixes; a reserved word as a prefix,
    // COM10, or a folder named CON in the middle of a path are not devices.
    const Case cases[] = {
        {L"\\\\.\\COM1", true},
        {L"//./COM1", true},
        {L"\\\\.\\PhysicalDrive0", true},
        {L"\\\\?\\GLOBALROOT\\Device\\Null", true},
        {L"\\\\?\\COM1", true},
        {L"\\??\\C:\\music\\a.mp3", true},
        {L"COM1", true},
        {L"com9", true},
        {L"LPT1", true},
        {L"CON", true},
        {L"nul", true},
        {L"AUX", true},
        {L"PRN", true},
        {L"CONIN$", true},
        {L"CONOUT$", true},
        {L"C:\\music\\COM1", true},
        {L"C:\\music\\com1.mp3", true},
        {L"C:\\music\\NUL .mp3", true},
        {L"C:\\music\\CON:", true},
        {L"C:\\music/aux", true},
        {L"COM\u00b9", true},
        {L"C:\\music\\a.mp3", false},
        {L"\\\\?\\C:\\music\\a.mp3", false},
        {L"\\\\?\\UNC\\server\\share\\a.mp3", false},
        {L"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\a.mp3", false},
        {L"\\\\server\\share\\a.mp3", false},
        {L"C:\\music\\CONcert.mp3", false},
        {L"C:\\music\\COM10.mp3", false},
        {L"C:\\music\\COM.mp3", false},
        {L"C:\\CON\\a.mp3", false},
        {L"a.mp3", false},
    };
    for (const Case& c : cases) {
        CAPTURE(utf8(c.name));
        // Tested on the wide name itself.
        CHECK(WindowsFileOpen::isDeviceName(c.name) == c.device);
    }
}

TEST_CASE("an open track stays free for the user to change or delete, and still reads to its end")
{
    ScratchFolder scratch;
    // The track is a copy under a Chinese name in the scratch folder, so the test can write to it
    // and delete it.
    const std::wstring copy = scratch.widePath(L"在播放.mp3");
    REQUIRE(CopyFileW(wide(fixture("cbr-440hz.mp3")).c_str(), copy.c_str(), TRUE));
    // Opened before the writer and the delete, so the sharing of the player's handle is what both
    // depend on.
    std::unique_ptr<FILE, decltype(&std::fclose)> file(TrackFile::open(utf8(copy)), &std::fclose);
    REQUIRE(file);

    // Opening for writing succeeds only if the handle that TrackFile holds shares write access.
    HANDLE writer =
        CreateFileW(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(writer != INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);
    // Deleting while open succeeds only if that handle shares delete access too.
    CHECK(DeleteFileW(copy.c_str()));

    const std::vector<unsigned char> original = readWhole(wide(fixture("cbr-440hz.mp3")));
    // One byte more than the file, so fread returning the file's size proves the read reached the
    // end after the delete.
    std::vector<unsigned char> read(original.size() + 1);
    CHECK(std::fread(read.data(), 1, read.size(), file.get()) == original.size());
    // Drops the spare byte before the bytes are compared.
    read.pop_back();
    CHECK(read == original);
}

TEST_CASE("track file offsets are 64-bit")
{
    std::unique_ptr<FILE, decltype(&std::fclose)> file(TrackFile::open(fixture("cbr-440hz.mp3")),
                                                       &std::fclose);
    REQUIRE(file);
    // A seek returns the new offset, so a seek to the end gives the file's size.
    CHECK(TrackFile::seek(file.get(), 0, SEEK_END) == 80666);
    // Past the end is allowed for reading and tells where it is; beyond 4 GiB only with 64-bit offsets.
    const int64_t fiveGiB = int64_t{5} << 30;
    // 5 GiB lies beyond what a 32-bit offset can hold, so only a 64-bit seek can report it back
    // unchanged.
    CHECK(TrackFile::seek(file.get(), fiveGiB, SEEK_SET) == fiveGiB);
    CHECK(TrackFile::seek(file.get(), 1000, SEEK_CUR) == fiveGiB + 1000);
    // A negative absolute offset is refused with -1.
    CHECK(TrackFile::seek(file.get(), -10, SEEK_SET) == -1);
    // After the far seeks and the refusal, the file still reads from a real offset.
    CHECK(TrackFile::seek(file.get(), 4, SEEK_SET) == 4);
    unsigned char byte = 0;
    CHECK(std::fread(&byte, 1, 1, file.get()) == 1);
    CHECK(byte == readWhole(wide(fixture("cbr-440hz.mp3")))[4]);
}

TEST_CASE("tags: GBK in a frame marked ISO-8859-1 read through Windows' GB18030 code page, the cover kept")
{
    const std::shared_ptr<const TrackTags> tags = TrackTagReader::read(fixture("cover-tags-440hz.mp3"), nullptr);
    REQUIRE(tags);
    CHECK(tags->title == "七里香");
    CHECK(tags->artist == "周杰伦");
    CHECK(tags->trackNumber == 3);
    CHECK(tags->pictureMimeType == "image/png");
    // Bytes 1 to 3 of a PNG signature spell PNG, so this checks that the picture was kept whole
    // from its start.
    CHECK(tags->picture.substr(1, 3) == "PNG");

    // The loaded track's tags, read beside its length.
    Mpg123MediaPlayer player("test");
    player.open(fixture("cover-tags-440hz.mp3"));
    // Polled every millisecond for up to 5 s, since the tags arrive some time after open.
    for (const auto deadline = std::chrono::steady_clock::now() + 5s;
         !player.tags() && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(1ms);
    REQUIRE(player.tags());
    CHECK(player.tags()->title == "七里香");
}

TEST_CASE("the system's COM and MMCSS are found by their names")
{
    // The functions as the program finds them in the system; each must be present.
    const WasapiLibrary& system = WasapiLibrary::get();
    CHECK(bool(system.CoInitializeEx));
    CHECK(bool(system.CoUninitialize));
    CHECK(bool(system.CoCreateInstance));
    CHECK(bool(system.AvSetMmThreadCharacteristicsW));
    CHECK(bool(system.AvRevertMmThreadCharacteristics));
}

TEST_CASE("without COM or MMCSS the WASAPI output keeps the track's time, pauses and stops")
{
    struct Case
    {
        const char* what;
        // Each case carries its own library, and the output under test is built from it.
        WasapiLibrary library;
        bool com;
        bool mmcss;
    };
    // DLLs that do not exist, or that exist without these functions, must leave every pointer
    // empty.
    const Case cases[] = {
        {"neither DLL there", WasapiLibrary::load(L"muqing-no-ole32.dll", L"muqing-no-avrt.dll"), false,
         false},
        // A DLL of the system that has none of the functions.
        {"the functions missing", WasapiLibrary::load(L"kernel32.dll", L"kernel32.dll"), false, false},
        {"COM without MMCSS", WasapiLibrary::load(L"ole32.dll", L"muqing-no-avrt.dll"), true, false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        CHECK(bool(c.library.CoInitializeEx) == c.com);
        CHECK(bool(c.library.CoUninitialize) == c.com);
        CHECK(bool(c.library.CoCreateInstance) == c.com);
        CHECK(bool(c.library.AvSetMmThreadCharacteristicsW) == c.mmcss);
        CHECK(bool(c.library.AvRevertMmThreadCharacteristics) == c.mmcss);

        // The output runs on the case's library, without the one the system would give.
        auto output = std::make_shared<WasapiSoundOutput>(c.library);
        auto track = std::make_shared<LoadedTrack>(fixture("cbr-440hz.mp3"));
        const auto played = std::chrono::steady_clock::now();
        output->play(track, 0);
        // The track's seconds go by as they would on a device, never ahead of the time since the play.
        CHECK(becomes([&] { return output->positionMs() >= 600; }, 5s));
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - played);
        // The position may lag the real time since play but not pass it by more than 50 ms.
        CHECK(output->positionMs() <= elapsed.count() + 50);
        // With no COM, no device can have been opened, so the time must be kept some other way.
        if (!c.com)
            CHECK(output->devicesOpened() == 0);

        // The position read at the pause must then hold still.
        output->pause(track);
        const int paused = output->positionMs();
        CHECK(paused >= 600);
        std::this_thread::sleep_for(300ms);
        // Exactly equal 300 ms later: a paused output's position does not advance at all.
        CHECK(output->positionMs() == paused);
        // Resuming passes the paused position back as the start, as the program's resume does.
        output->play(track, paused);
        CHECK(becomes([&] { return output->positionMs() >= paused + 300; }, 5s));
        output->stop();
        // Stop sets the position back to 0.
        CHECK(output->positionMs() == 0);
        // The output must quit within the given second.
        CHECK(output->quit(1000ms));
    }
}
