#pragma once

#include "platform/MediaPlayer.h"

#include <string>
#include <utility>
#include <vector>

// Records every call the player makes, in a compact form: "open /a/b.mp3", "length", "play -1",
// "position", "stop", "pause". Answers length and position with the values a test sets.
class FakeMediaPlayer : public MediaPlayer
{
public:
    void open(const std::string& path) override { m_calls.push_back("open " + path); }
    int lengthSeconds() const override
    {
        m_calls.push_back("length");
        return m_length;
    }
    void play(int64_t startMs) override { m_calls.push_back("play " + std::to_string(startMs)); }
    int positionMs() const override
    {
        m_calls.push_back("position");
        return m_position;
    }
    void stop() override { m_calls.push_back("stop"); }
    void pause() override { m_calls.push_back("pause"); }

    // Takes the calls recorded so far, leaving none.
    std::vector<std::string> takeCalls() { return std::exchange(m_calls, {}); }

    int m_length = 0;
    int m_position = 0;

private:
    mutable std::vector<std::string> m_calls;
};
