#pragma once

#include "platform/MediaPlayer.h"

#include <memory>
#include <string>

class LengthMeasurement;
class SoundOutput;
struct LoadedTrack;

// The media player on libmpg123 (decoding) and a sound output (SoundOutput: the desktop's sound server, or
// libout123's drivers). The output decodes and sounds the track on a thread of its own; the calling thread
// only hands it requests and never reads the file: the output opens its own decoder at the first play, and
// the track's exact length is measured beside it on a thread of its own (LengthMeasurement).
class Mpg123MediaPlayer : public MediaPlayer
{
public:
    // drivers and device choose the sound output (SoundOutput::create): by default the desktop's sound
    // server; libout123 driver names to try in turn, with a file path as device for "wav" and "raw".
    explicit Mpg123MediaPlayer(std::string drivers = "pulse,alsa", std::string device = {});
    // Returns within a fraction of a second whatever the device does.
    ~Mpg123MediaPlayer() override;
    Mpg123MediaPlayer(const Mpg123MediaPlayer&) = delete;
    Mpg123MediaPlayer& operator=(const Mpg123MediaPlayer&) = delete;

    void open(const std::string& path) override;
    void setNextTrack(const std::string& path) override;
    int lengthSeconds() const override;
    void play(int64_t startMs) override;
    int positionMs() const override;
    void stop() override;
    bool endHeard() const override;
    void setEndHandler(std::function<void()> handler) override;
    bool lengthIsExact() const override;
    void abandonLengthMeasurement() override;
    void pause() override;
    std::shared_ptr<const TrackTags> tags() const override;
    double volume() const override;
    void setVolume(double volume) override;

    // Whether a player of this process stopped waiting for an output's thread stuck in a device call: the
    // thread then lives on until the call returns or the process ends.
    static bool leftAWorkerInTheDevice();

private:
    void measureLength();

    // Calling thread only.
    std::shared_ptr<LoadedTrack> m_track;
    std::unique_ptr<LengthMeasurement> m_measurement;
    // The track that follows, measured beside playback so that its decoder is ready by the end.
    std::shared_ptr<LoadedTrack> m_next;
    std::unique_ptr<LengthMeasurement> m_nextMeasurement;

    // Owned jointly with the output's own thread, which may outlive the player.
    std::shared_ptr<SoundOutput> m_output;
};
