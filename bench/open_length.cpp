// Open and length of one file: the player's Mpg123MediaPlayer::open + lengthSeconds() against a bare
// libmpg123 mpg123_open + mpg123_scan + mpg123_length, interleaved, median of the runs.
//
//   bench-open-length FILE [runs]
//
// Prints "player_ms", "bare_ms", "player_seconds" and "bare_seconds" lines (key value).
#include "media/Mpg123MediaPlayer.h"

#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Everything a bare open costs, the handle's release included (the player's open releases the track it
// replaces, too).
double bareOpen(const char* path, double& seconds)
{
    const auto start = Clock::now();
    int error = 0;
    mpg123_handle* h = mpg123_new(nullptr, &error);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.);
    long rate = 0;
    int channels = 0, encoding = 0;
    off_t frames = 0;
    if (mpg123_open(h, path) == MPG123_OK && mpg123_getformat(h, &rate, &channels, &encoding) == MPG123_OK &&
        mpg123_scan(h) == MPG123_OK)
        frames = mpg123_length(h);
    mpg123_delete(h);
    const double ms = msSince(start);
    seconds = rate > 0 ? double(frames) / rate : 0;
    return ms;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-open-length FILE [runs]\n");
        return 2;
    }
    const char* path = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    Mpg123MediaPlayer player("", ""); // no output: open and length touch no device
    std::vector<double> playerMs, bareMs;
    int playerSeconds = 0;
    double bareSeconds = 0;
    // One untimed round of each first, so that both read the file from the page cache.
    bareOpen(path, bareSeconds);
    player.open(path);
    for (int i = 0; i < runs; ++i) {
        const bool playerFirst = i % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == playerFirst) {
                const auto start = Clock::now();
                player.open(path);
                // The length is measured beside playback: until it is exact, what open gave is an estimate.
                while (!player.lengthIsExact())
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                playerSeconds = player.lengthSeconds();
                playerMs.push_back(msSince(start));
            } else {
                bareMs.push_back(bareOpen(path, bareSeconds));
            }
        }
    }
    std::printf("player_ms %.2f\nbare_ms %.2f\nplayer_seconds %d\nbare_seconds %.2f\n", median(playerMs),
                median(bareMs), playerSeconds, bareSeconds);
    return 0;
}
