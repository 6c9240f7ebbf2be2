#include "media/JoinedPcm.h"

#include "media/LoadedTrack.h"
#include "media/TrackPcm.h"

#include <utility>

JoinedPcm::JoinedPcm(std::shared_ptr<LoadedTrack> track, int64_t startMs)
    : m_pcm(std::make_unique<TrackPcm>(std::move(track), startMs))
{
}

JoinedPcm::~JoinedPcm() = default;

long JoinedPcm::rate() const
{
    return m_pcm->rate();
}

int64_t JoinedPcm::startFrame() const
{
    return m_pcm->startFrame();
}

void JoinedPcm::setNext(std::shared_ptr<LoadedTrack> next)
{
    m_next = std::move(next);
}

size_t JoinedPcm::read(unsigned char* data, size_t bytes)
{
    size_t filled = 0;
    if (!joined()) {
        filled = m_pcm->read(data, bytes);
        m_framesRead += int64_t(filled / TrackPcm::kFrameBytes);
        if (!m_pcm->ended() || !join())
            return filled;
    }
    const size_t more = m_joinedPcm->read(data + filled, bytes - filled);
    m_framesRead += int64_t(more / TrackPcm::kFrameBytes);
    return filled + more;
}

bool JoinedPcm::ended() const
{
    return joined() ? m_joinedPcm->ended() : m_pcm->ended();
}

// Only a track whose file has been measured joins: its decoder is open already, so that its first frames
// come at once (opening the file here could hold the output up on slow storage while the sound runs out).
bool JoinedPcm::join()
{
    if (m_joinDropped || !m_next || m_pcm->rate() <= 0 || !m_next->length.isExact() ||
        m_next->length.exactFrames() <= 0 || m_next->length.rate() != m_pcm->rate())
        return false;
    auto pcm = std::make_unique<TrackPcm>(m_next, 0);
    if (pcm->rate() != m_pcm->rate() || pcm->ended())
        return false;
    m_joinedPcm = std::move(pcm);
    m_joinedTrack = m_next;
    m_joinFrame = m_framesRead;
    return true;
}

void JoinedPcm::dropJoin()
{
    m_joinedPcm.reset();
    m_joinedTrack.reset();
    m_joinDropped = true;
}

bool JoinedPcm::followJoin(const std::shared_ptr<LoadedTrack>& track)
{
    if (!joined() || track != m_joinedTrack)
        return false;
    m_pcm = std::move(m_joinedPcm);
    m_joinedTrack.reset();
    if (m_next == track)
        m_next.reset();
    m_framesRead -= m_joinFrame;
    m_joinFrame = -1;
    return true;
}
