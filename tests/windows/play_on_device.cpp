// Plays a track on the sound device through the media player as the Windows build makes it, for a test
// that records what the sound server heard. Usage: play_on_device DRIVERS TRACK
// Plays 2 s from the start, stops for 1 s, plays 1 s from the start again and stops; prints "play" and
// "stop" on a line of their own right before each call, so that the listener can line up the recording.
#include "media/Mpg123MediaPlayer.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

std::string utf8(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(size_t(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    result.resize(result.size() - 1);
    return result;
}

void say(const char* what, const Mpg123MediaPlayer& player)
{
    std::printf("%s %d\n", what, player.positionMs());
    std::fflush(stdout);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    using namespace std::chrono_literals;
    if (argc != 3) {
        std::fprintf(stderr, "usage: play_on_device DRIVERS TRACK\n");
        return 2;
    }
    Mpg123MediaPlayer player(utf8(argv[1]));
    player.open(utf8(argv[2]));
    // The length is measured beside playback; the exact one is known within moments on a local disk.
    for (int i = 0; i < 500 && !player.lengthIsExact(); ++i)
        std::this_thread::sleep_for(10ms);
    std::printf("length %d\n", player.lengthSeconds());
    if (player.lengthSeconds() <= 0)
        return 1;
    const auto playFor = [&](std::chrono::milliseconds time) {
        say("play", player);
        player.play(-1);
        std::this_thread::sleep_for(time);
        say("stop", player);
        player.stop();
    };
    playFor(2000ms);
    std::this_thread::sleep_for(1000ms);
    playFor(1000ms);
    std::this_thread::sleep_for(500ms);
    say("end", player);
    return 0;
}
