#include "media/Mpg123MediaPlayer.h"

#include "media/LengthMeasurement.h"
#include "media/LoadedTrack.h"
#include "media/SoundOutput.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <utility>

namespace {

// How long the player's destructor waits for its output. A write that a sound server which is stopped
// but still connected never answers blocks for good; a working device answers within one write (the
// pulse module blocks about 105 ms a time on a steady stream, the first write of a stream longer).
constexpr auto kOutputEndWait = std::chrono::milliseconds(300);
// How long open() waits for the length: on local storage a track is measured by then (a one-hour file in
// about 30 ms), so that its length is exact from the start; on slower storage the estimate serves until
// the measurement ends, and the window is not held up.
constexpr auto kLengthWait = std::chrono::milliseconds(30);

std::atomic<bool> workerLeftInTheDevice{false};

} // namespace

Mpg123MediaPlayer::Mpg123MediaPlayer(std::string drivers, std::string device)
    : m_output(SoundOutput::create(drivers, device))
{
}

Mpg123MediaPlayer::~Mpg123MediaPlayer()
{
    m_output->setEndHandler(nullptr);
    abandonLengthMeasurement();
    if (!m_output->quit(kOutputEndWait))
        workerLeftInTheDevice = true;
}

bool Mpg123MediaPlayer::leftAWorkerInTheDevice()
{
    return workerLeftInTheDevice;
}

void Mpg123MediaPlayer::open(const std::string& path)
{
    abandonLengthMeasurement();
    if (m_next && m_next->path == path) {
        // Prepared: its sound may follow the last track's already, and the play that comes goes on with it.
        m_track = std::move(m_next);
        m_measurement = std::move(m_nextMeasurement);
    } else {
        m_track = std::make_shared<LoadedTrack>(path);
        m_output->stop();
        measureLength();
    }
    m_track->length.waitForExact(kLengthWait);
}

void Mpg123MediaPlayer::setNextTrack(const std::string& path)
{
    if (!(m_next ? m_next->path == path : path.empty())) {
        m_nextMeasurement.reset();
        m_next = path.empty() ? nullptr : std::make_shared<LoadedTrack>(path);
        m_output->setNext(m_next);
    }
    // Measured once the loaded track's own length is known (the core names the next track again after every
    // event, the second's tick too): on slow storage the two files would share the read, and the window
    // would wait twice as long for the length it shows.
    if (m_next && !m_nextMeasurement && !m_next->length.isExact() && lengthIsExact())
        m_nextMeasurement = std::make_unique<LengthMeasurement>(m_next);
}

int Mpg123MediaPlayer::lengthSeconds() const
{
    return m_track ? m_track->length.seconds() : 0;
}

bool Mpg123MediaPlayer::lengthIsExact() const
{
    return !m_track || m_track->length.isExact();
}

void Mpg123MediaPlayer::play(int64_t startMs)
{
    const int64_t exactFrames = m_track ? m_track->length.exactFrames() : 0;
    if (exactFrames == 0) { // nothing loaded, or a file that holds no track
        m_output->stop();
        return;
    }
    // Held within the track where its length is known, and in any case so that no start overflows.
    const long rate = m_track->length.rate();
    const int64_t endMs = exactFrames > 0 ? exactFrames / rate * 1000 + 1000 : int64_t{INT_MAX};
    measureLength();
    m_output->play(m_track, std::clamp<int64_t>(startMs, 0, endMs));
}

int Mpg123MediaPlayer::positionMs() const
{
    return m_output->positionMs();
}

void Mpg123MediaPlayer::stop()
{
    abandonLengthMeasurement();
    m_output->stop();
}

bool Mpg123MediaPlayer::endHeard() const
{
    // A file that holds no track has nothing to hear.
    if (m_track && m_track->length.exactFrames() == 0)
        return true;
    return m_output->endHeard();
}

void Mpg123MediaPlayer::setEndHandler(std::function<void()> handler)
{
    m_output->setEndHandler(std::move(handler));
}

void Mpg123MediaPlayer::pause()
{
    m_output->pause(m_track);
}

std::shared_ptr<const TrackTags> Mpg123MediaPlayer::tags() const
{
    return m_track ? m_track->tags.load() : nullptr;
}

double Mpg123MediaPlayer::volume() const
{
    return m_output->volume();
}

void Mpg123MediaPlayer::setVolume(double volume)
{
    m_output->setVolume(volume);
}

void Mpg123MediaPlayer::abandonLengthMeasurement()
{
    m_measurement.reset();
}

// Measures the loaded track's length unless it is known or being measured.
void Mpg123MediaPlayer::measureLength()
{
    if (!m_measurement && !m_track->length.isExact())
        m_measurement = std::make_unique<LengthMeasurement>(m_track);
}
