// Files from the desktop on the Win32 shell under Wine: the second start's WM_COPYDATA message, read as the
// untrusted bytes it is; drops (WM_DROPFILES) and hand-overs sent to the real window in this process, with
// the core behind it; and the open dialog's answer when several files are picked at once.
#include "ui/win32/WindowsApi.h" // before doctest, which includes <windows.h> with the MessageBox macro

#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

#include "FakeMediaPlayer.h"
#include "Win32TestHelpers.h"
#include "app/PlayerApp.h"
#include "filesystem/WideName.h"
#include "playlist/PlaylistStore.h"
#include "playlist/TrackFiles.h"
#include "ui/win32/Utf16.h"
#include "ui/win32/desktop/CommandLineFiles.h"
#include "ui/win32/desktop/CopyDataHandover.h"
#include "ui/win32/desktop/DropFilesReceiver.h"
#include "ui/win32/window/MainWindow.h"
#include "ui/win32/window/Win32FileDialog.h"

#include <shlobj.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

std::string utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Files under a folder of their own in the temporary folder, removed again.
struct Files
{
    fs::path root = fs::temp_directory_path() / L"muqing-desktop-files-测试";
    Files() { fs::create_directories(root); }
    ~Files()
    {
        std::error_code error;
        fs::remove_all(root, error);
    }
    std::string file(const std::wstring& relative)
    {
        const fs::path path = (root / relative).make_preferred();
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << "ID3";
        return utf8(path);
    }
    std::string name(const std::wstring& relative) const { return utf8((root / relative).make_preferred()); }
};

// The player's window with the core behind it and a recording media player, shown.
struct Player
{
    MainWindow window{GetModuleHandleW(nullptr)};
    PlaylistStore store;
    FakeMediaPlayer media;
    PlayerApp app{window, store, media};
    Player()
    {
        window.show();
        pump();
    }
    ~Player() { window.progressTimer().setInterval(0); }
    Names items()
    {
        Names texts;
        HWND list = window.playlistBox().handle();
        const int count = int(SendMessageW(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            std::wstring text(size_t(SendMessageW(list, LB_GETTEXTLEN, WPARAM(i), 0)) + 1, L'\0');
            text.resize(
                size_t(SendMessageW(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text.data()))));
            texts.push_back(Utf16::toUtf8(text));
        }
        return texts;
    }
};

// A drop as the shell hands it over: a DROPFILES block with the wide names, each ended by a NUL, and one
// more.
HDROP makeWideDrop(const std::vector<std::wstring>& names)
{
    std::wstring list;
    for (const std::wstring& name : names)
        list += name + L'\0';
    list += L'\0';
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(),
                list.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

HDROP makeDrop(const Names& names)
{
    std::vector<std::wstring> wide;
    for (const std::string& name : names)
        wide.push_back(Utf16::fromUtf8(name));
    return makeWideDrop(wide);
}

LRESULT sendCopyData(HWND window, ULONG_PTR tag, const std::vector<unsigned char>& bytes)
{
    COPYDATASTRUCT data{};
    data.dwData = tag;
    data.cbData = DWORD(bytes.size());
    data.lpData = const_cast<unsigned char*>(bytes.data());
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

} // namespace

TEST_CASE("a hand-over message gives back its names, and nothing when it is malformed or late")
{
    const Names names = {"C:\\音乐\\晴天.mp3", "D:\\a \"b\".mp3", ""};
    const std::vector<unsigned char> bytes = CopyDataHandover::message(names, 5000);
    CHECK(CopyDataHandover::names(bytes.data(), bytes.size(), 4000) == names);
    CHECK(CopyDataHandover::names(bytes.data(), bytes.size(), 5000) == names);
    CHECK_FALSE(CopyDataHandover::names(bytes.data(), bytes.size(), 5001));
    // Cut short: the last whole name is the last name taken.
    CHECK(CopyDataHandover::names(bytes.data(), bytes.size() - 2, 0) == Names{names[0], names[1]});
    CHECK_FALSE(CopyDataHandover::names(bytes.data(), bytes.size() - 1, 0));
    CHECK_FALSE(CopyDataHandover::names(bytes.data(), 7, 0));
    CHECK_FALSE(CopyDataHandover::names(nullptr, 0, 0));
    const std::vector<unsigned char> none = CopyDataHandover::message({}, 10);
    CHECK(CopyDataHandover::names(none.data(), none.size(), 0) == Names{});
}

TEST_CASE("the open dialog's answer: one path, or a folder and several names")
{
    auto answer = [](const std::wstring& text) {
        std::vector<wchar_t> buffer(text.begin(), text.end());
        buffer.resize(buffer.size() + 2, L'\0');
        return Win32FileDialog::chosenPaths(buffer);
    };
    using Paths = std::vector<std::wstring>;
    CHECK(answer(L"C:\\音乐\\晴天.mp3") == Paths{L"C:\\音乐\\晴天.mp3"});
    CHECK(answer(std::wstring(L"C:\\音乐\0b.mp3\0晴天.mp3\0a.mp3", 26)) ==
          Paths{L"C:\\音乐\\b.mp3", L"C:\\音乐\\晴天.mp3", L"C:\\音乐\\a.mp3"});
    CHECK(answer(std::wstring(L"D:\\\0a.mp3\0b.mp3", 15)) == Paths{L"D:\\a.mp3", L"D:\\b.mp3"});
    CHECK(answer(L"") == Paths{});
}

TEST_CASE("files dropped on the window are appended in the order of the drop")
{
    Files f;
    const std::string chinese = f.file(L"晴天.mp3");
    f.file(L"专辑\\b.mp3");
    f.file(L"专辑\\A.MP3");
    // In byte order every capital comes first: a sort that folds the case would put C.mp3 last.
    f.file(L"专辑\\C.mp3");
    f.file(L"专辑\\cover.jpg");
    Player p;
    DropFilesReceiver receiver(p.window.handle(), p.app.desktopFiles());
    p.window.playlistBox().appendItem("1.first.mp3");
    p.store.appendEntry("C:\\", "first.mp3");
    p.store.setTrackCounter(1);

    SUBCASE("nothing playing: the first of them plays")
    {
        SendMessageW(p.window.handle(), WM_DROPFILES,
                     reinterpret_cast<WPARAM>(makeDrop({chinese, f.name(L"gone.mp3"), f.name(L"专辑")})), 0);
        // Appended once looked up, away from the window's thread.
        REQUIRE(pumpUntil([&] { return p.items().size() == 5; }));
        CHECK(p.media.takeCalls() == Names{"open " + chinese, "play -1"});
        CHECK(p.window.playlistBox().selection() == 1);
    }
    SUBCASE("a track playing: it plays on")
    {
        p.window.progressTimer().setInterval(1000);
        SendMessageW(p.window.handle(), WM_DROPFILES,
                     reinterpret_cast<WPARAM>(makeDrop({chinese, f.name(L"gone.mp3"), f.name(L"专辑")})), 0);
        REQUIRE(pumpUntil([&] { return p.items().size() == 5; }));
        CHECK(p.media.takeCalls().empty());
        CHECK(p.window.playlistBox().selection() == -1);
    }
    CHECK(p.items() == Names{"1.first.mp3", "2.晴天.mp3", "3.A.MP3", "4.C.mp3", "5.b.mp3"});
}

TEST_CASE("a hand-over sent to the window appends its files, plays the first and brings the window back")
{
    Files f;
    const std::string a = f.file(L"a.mp3");
    const std::string chinese = f.file(L"歌 '一' #1 100%.mp3");
    Player p;
    CopyDataHandover handover;
    handover.receiveAt(p.window.handle(), p.app.desktopFiles());
    p.window.setWindowShown(false);
    const ULONGLONG now = GetTickCount64();

    SUBCASE("in time")
    {
        CHECK(sendCopyData(p.window.handle(), CopyDataHandover::Tag,
                           CopyDataHandover::message({chinese, "relative.mp3", a}, now + 2000)) == TRUE);
        // The answer comes at once, the window with it; the files once looked up.
        CHECK(p.window.isWindowShown());
        REQUIRE(pumpUntil([&] { return p.items().size() == 2; }));
        CHECK(p.items() == Names{"1.歌 '一' #1 100%.mp3", "2.a.mp3"});
        CHECK(p.media.takeCalls() == Names{"open " + chinese, "play -1"});
        CHECK(p.window.isWindowShown());
    }
    SUBCASE("too late, or another program's message: refused, nothing changes")
    {
        CHECK(sendCopyData(p.window.handle(), CopyDataHandover::Tag,
                           CopyDataHandover::message({a}, now - 1)) == FALSE);
        sendCopyData(p.window.handle(), CopyDataHandover::Tag + 1,
                     CopyDataHandover::message({a}, now + 2000));
        CHECK(sendCopyData(p.window.handle(), CopyDataHandover::Tag, {1, 2, 3}) == FALSE);
        const ULONGLONG until = GetTickCount64() + 300;
        pumpUntil([&] { return !p.items().empty() || GetTickCount64() > until; });
        CHECK(p.items().empty());
        CHECK(p.media.takeCalls().empty());
        CHECK_FALSE(p.window.isWindowShown());
    }
}

TEST_CASE("every name Windows gives comes back unchanged from the player's 8-bit names")
{
    const std::vector<std::wstring> names = {
        L"C:\\音乐\\晴天.mp3",
        std::wstring(L"a") + wchar_t(0xd800) + L"b.mp3",        // a lead surrogate alone
        std::wstring(L"a") + wchar_t(0xdc00) + L"b.mp3",        // a trail surrogate alone
        std::wstring(L"a") + wchar_t(0xdbff),                   // a lead surrogate at the end
        std::wstring(1, wchar_t(0xdfff)) + L"b",                // a trail surrogate first
        std::wstring(L"a") + wchar_t(0xdc00) + wchar_t(0xd800), // the halves of a pair the wrong way round
        std::wstring(L"a") + wchar_t(0xd83c) + wchar_t(0xdfb5) + L".mp3", // a pair: U+1F3B5
        std::wstring(L"a") + wchar_t(0xfffd) + L"b.mp3",
    };
    for (const std::wstring& name : names) {
        CAPTURE(nameFromWide(name));
        CHECK(wideName(nameFromWide(name)) == name);
    }
    // No two names share an 8-bit name; a valid name's is its UTF-8.
    CHECK(nameFromWide(names[1]) != nameFromWide(names[7]));
    CHECK(nameFromWide(names[1]) == "a\xed\xa0\x80"
                                    "b.mp3");
    CHECK(nameFromWide(names[6]) == "a\xf0\x9f\x8e\xb5.mp3");
    CHECK(nameFromWide(L"C:\\音乐\\晴天.mp3") == "C:\\音乐\\晴天.mp3");
    // Bytes that spell no name name nothing, rather than some other file.
    for (const char* bytes :
         {"a\xff", "a\xc0\x80", "a\xed\xa0\xbd\xed\xb2\xa9", "a\xf4\x90\x80\x80", "a\xe6\x99"}) {
        CAPTURE(bytes);
        CHECK(wideName(bytes).empty());
    }
    CHECK(wideName(std::string("a\0b", 3)).empty());
}

TEST_CASE("a name with an unpaired surrogate names that file or none, never its sibling with U+FFFD")
{
    // Wine's file system holds no such name, so only the sibling exists here: what a name with an unpaired
    // surrogate opens must not be the sibling.
    Files f;
    const std::wstring folder = (f.root / L"专辑").make_preferred().wstring();
    const std::string sibling = f.file(std::wstring(L"专辑\\a") + wchar_t(0xfffd) + L"b.mp3");
    const std::wstring lone = folder + L"\\a" + wchar_t(0xd800) + L"b.mp3";
    const Names commandLine =
        CommandLineFiles::names((L"muqing-player.exe \"" + lone + L"\" relative.mp3").c_str());
    REQUIRE(commandLine.size() == 2);
    CHECK(wideName(commandLine[0]) == lone);

    SUBCASE("the command line")
    {
        const TrackFiles found = TrackFiles::find({commandLine[0]});
        CHECK(found.paths.empty());
        CHECK(found.skipped == Names{commandLine[0]});
    }
    SUBCASE("a folder's listing: the sibling under its own name")
    {
        const TrackFiles found = TrackFiles::find({utf8(folder)});
        REQUIRE(found.paths.size() == 1);
        CHECK(wideName(found.paths[0]) == wideName(sibling));
    }
    Player p;
    SUBCASE("a drop")
    {
        DropFilesReceiver receiver(p.window.handle(), p.app.desktopFiles());
        SendMessageW(p.window.handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(makeWideDrop({lone})), 0);
        CHECK(p.items().empty());
        CHECK(p.media.takeCalls().empty());
    }
    SUBCASE("a hand-over of the command line's names")
    {
        CopyDataHandover handover;
        handover.receiveAt(p.window.handle(), p.app.desktopFiles());
        const std::vector<unsigned char> message =
            CopyDataHandover::message(commandLine, GetTickCount64() + 2000);
        const auto handed = CopyDataHandover::names(message.data(), message.size(), 0);
        REQUIRE(handed);
        CHECK(*handed == commandLine);
        CHECK(sendCopyData(p.window.handle(), CopyDataHandover::Tag, message) == TRUE);
        CHECK(p.items().empty());
        CHECK(p.media.takeCalls().empty());
    }
}

int main(int argc, char** argv)
{
    doctest::Context context(argc, argv);
    return context.run();
}
