#pragma once

#include "platform/MediaPlayer.h"
#include "platform/TrackTags.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Records every call the player makes, in a compact form: "open /a/b.mp3", "play -1", "position", "stop",
// "pause". Answers length and position with the values a test sets.
class FakeMediaPlayer : public MediaPlayer
{
public:
    // The track opened takes the length set at that moment, exact or not as m_lengthIsExact says.
    void open(const std::string& path) override
    {
        m_calls.push_back("open " + path);
        m_loadedLength = m_length;
        m_loadedTags = m_tags;
        m_endHeard = false;
    }
    // Not recorded as a call: it is asked after every event, and only its last value counts.
    void setNextTrack(const std::string& path) override { m_nextTrack = path; }
    const std::string& nextTrack() const { return m_nextTrack; }
    // Queries, not recorded: the slider's maximum shows what the length was.
    int lengthSeconds() const override { return m_loadedLength; }
    void play(int64_t startMs) override
    {
        m_calls.push_back("play " + std::to_string(startMs));
        m_endHeard = false;
    }
    int positionMs() const override
    {
        m_calls.push_back("position");
        return m_position;
    }
    void stop() override
    {
        m_calls.push_back("stop");
        m_endHeard = false;
    }
    void pause() override
    {
        m_calls.push_back("pause");
        m_endHeard = false;
    }
    // A track of exact length 0 stands for one with no sound at all.
    bool endHeard() const override { return m_endHeard || (m_lengthIsExact && m_loadedLength == 0); }
    void setEndHandler(std::function<void()> handler) override { m_endHandler = std::move(handler); }
    bool lengthIsExact() const override { return m_lengthIsExact; }
    std::shared_ptr<const TrackTags> tags() const override { return m_loadedTags; }
    double volume() const override { return m_volume; }
    void setVolume(double volume) override { m_calls.push_back("volume " + std::to_string(volume)); }
    // Counted apart: it changes nothing that sounds.
    void abandonLengthMeasurement() override { ++m_abandonedMeasurements; }

    // The loaded track's length becomes exact: what the player learns when its file has been read.
    void finishMeasuring(int seconds)
    {
        m_loadedLength = seconds;
        m_lengthIsExact = true;
    }

    // The loaded track's tags arrive: what the player learns when its file's tags have been read.
    void finishReadingTags(TrackTags tags)
    {
        m_loadedTags = std::make_shared<const TrackTags>(std::move(tags));
    }

    // The loaded track's last sound is heard: the media player tells its handler, from a thread of its own.
    void hearTheEnd()
    {
        m_endHeard = true;
        if (m_endHandler)
            m_endHandler();
    }
    bool hasEndHandler() const { return bool(m_endHandler); }

    // Takes the calls recorded so far, leaving none.
    std::vector<std::string> takeCalls() { return std::exchange(m_calls, {}); }

    int m_length = 0;
    int m_position = 0;
    bool m_lengthIsExact = true;
    int m_abandonedMeasurements = 0;
    // What the mixer shows; setVolume() only records the call, as a mixer that has not answered yet.
    double m_volume = 1.0;
    // The tags of the track opened next (nullptr: none).
    std::shared_ptr<const TrackTags> m_tags;

private:
    int m_loadedLength = 0;
    std::shared_ptr<const TrackTags> m_loadedTags;
    bool m_endHeard = false;
    std::function<void()> m_endHandler;
    mutable std::vector<std::string> m_calls;
    std::string m_nextTrack;
};
