#pragma once

#include "EndsWithin.h"
#include "media/Mpg123MediaPlayer.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

// What the media player answers about a file it cannot play, loaded in place of a good track that was playing
// into the raw file `output`: the length, and the position after a play, a seek and a stop. The whole run is
// bounded: `ended` is false when the player hung.
struct BadInputRun
{
    bool ended = false;
    int length = -1;
    int positionAfterPlay = -1;
    int positionAfterSeek = -1;
    int positionAfterStop = -1;
};

inline BadInputRun runBadInput(const std::string& good, const std::string& bad, const std::string& output)
{
    using namespace std::chrono_literals;
    auto seen = std::make_shared<BadInputRun>();
    const bool ended = endsWithin(20s, [seen, output, bad, good] {
        Mpg123MediaPlayer player("raw", output);
        player.open(good);
        player.play(1000);
        player.open(bad);
        seen->length = player.lengthSeconds();
        player.play(-1);
        std::this_thread::sleep_for(50ms);
        seen->positionAfterPlay = player.positionMs();
        player.play(2000);
        std::this_thread::sleep_for(50ms);
        seen->positionAfterSeek = player.positionMs();
        player.stop();
        seen->positionAfterStop = player.positionMs();
    });
    BadInputRun run = ended ? *seen : BadInputRun{};
    run.ended = ended;
    return run;
}
