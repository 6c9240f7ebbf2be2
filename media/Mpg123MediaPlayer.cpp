#include "media/Mpg123MediaPlayer.h"

#include "media/SoundOutput.h"
#include "media/TrackDecoder.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <utility>

namespace {

// How long the player's destructor waits for its worker. A write that a sound server which is stopped
// but still connected never answers blocks for good; a working device answers within one write (the
// pulse module blocks about 105 ms a time on a steady stream, the first write of a stream longer).
constexpr auto kWorkerEndWait = std::chrono::milliseconds(300);

} // namespace

Mpg123MediaPlayer::Mpg123MediaPlayer(std::string drivers, std::string device)
    : m_worker(std::make_shared<SoundOutput>(std::move(drivers), std::move(device)))
{
}

void Mpg123MediaPlayer::startWorker()
{
    if (m_thread.joinable())
        return;
    std::promise<void> ended;
    m_workerEnded = ended.get_future();
    m_thread = std::thread([worker = m_worker, ended = std::move(ended)]() mutable {
        worker->run();
        ended.set_value();
    });
}

Mpg123MediaPlayer::~Mpg123MediaPlayer()
{
    if (!m_thread.joinable())
        return;
    m_worker->quit();
    // A worker stuck in a device call is left to end when the call returns, if ever, or with the
    // process; it holds its own share of everything it uses.
    if (m_workerEnded.wait_for(kWorkerEndWait) == std::future_status::ready)
        m_thread.join();
    else
        m_thread.detach();
}

void Mpg123MediaPlayer::open(const std::string& path)
{
    m_track = load(path);
    m_worker->stop();
}

int Mpg123MediaPlayer::lengthSeconds() const
{
    return m_track ? int(std::clamp<int64_t>(m_track->frames() / m_track->rate(), 0, INT_MAX)) : 0;
}

void Mpg123MediaPlayer::play(int64_t startMs)
{
    if (!m_track) {
        m_worker->stop();
        return;
    }
    // Held within the track before it is turned into frames, so that no start overflows.
    const int64_t endMs = m_track->frames() / m_track->rate() * 1000 + 1000;
    const int64_t start = std::clamp<int64_t>(startMs, 0, endMs) * m_track->rate() / 1000;
    startWorker();
    m_worker->play(m_track, std::min(start, m_track->frames()));
}

int Mpg123MediaPlayer::positionMs() const
{
    return m_worker->positionMs();
}

void Mpg123MediaPlayer::stop()
{
    m_worker->stop();
}

std::shared_ptr<TrackDecoder> Mpg123MediaPlayer::load(const std::string& path)
{
    std::shared_ptr<TrackDecoder> track = TrackDecoder::open(path);
    if (!track || !track->measureLength())
        return nullptr;
    return track;
}
