#include "media/TrackPcm.h"

#include "media/LoadedTrack.h"

#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

namespace {

std::atomic<int64_t> decodedInProcess{0};

// Reads in a row that give nothing before a decoder counts as one that will give no more.
constexpr int kEmptyReadsAtMost = 100;

// The decoder of the track, taken from its length measurement or opened at its first play.
void takeDecoder(LoadedTrack& track)
{
    if (track.decoderOpened)
        return;
    track.decoderOpened = true;
    {
        std::lock_guard lock(track.handOverMutex);
        track.outputHasDecoder = true;
        track.decoder = std::move(track.measuredDecoder);
    }
    if (!track.decoder)
        track.decoder = TrackDecoder::open(track.path);
    if (track.decoder)
        track.length.setEstimate(track.decoder->rate(), track.decoder->frames());
    else
        track.length.setExact(0, 0);
}

} // namespace

int64_t TrackPcm::startFrameOf(const TrackLength& length, int64_t startMs, long rate)
{
    const int64_t frame = std::max<int64_t>(0, startMs) * rate / 1000;
    const int64_t end = length.exactFrames();
    return end >= 0 ? std::min(frame, end) : frame;
}

TrackPcm::TrackPcm(std::shared_ptr<LoadedTrack> track, int64_t startMs) : m_track(std::move(track))
{
    takeDecoder(*m_track);
    if (!m_track->decoder) {
        m_ended = true;
        return;
    }
    m_rate = m_track->decoder->rate();
    m_startFrame = startFrameOf(m_track->length, startMs, m_rate);
    if (mpg123_seek(m_track->decoder->handle(), m_startFrame, SEEK_SET) < 0)
        end(); // past the end of a file shorter than it looked, or one that cannot be read there
}

TrackPcm::~TrackPcm() = default;

int64_t TrackPcm::framesDecoded()
{
    return decodedInProcess.load(std::memory_order_relaxed);
}

int64_t TrackPcm::startMs() const
{
    return m_rate > 0 ? m_startFrame * 1000 / m_rate : 0;
}

size_t TrackPcm::read(unsigned char* data, size_t bytes)
{
    bytes -= bytes % kFrameBytes;
    size_t filled = 0;
    mpg123_handle* handle = m_ended ? nullptr : m_track->decoder->handle();
    while (!m_ended && filled < bytes) {
        size_t got = 0;
        const int result = mpg123_read(handle, data + filled, bytes - filled, &got);
        // Whole frames only: the decoder gives 16-bit stereo, so this cuts nothing but a broken piece.
        got -= got % kFrameBytes;
        filled += got;
        m_framesRead += int64_t(got / kFrameBytes);
        decodedInProcess.fetch_add(int64_t(got / kFrameBytes), std::memory_order_relaxed);
        if (got > 0)
            m_emptyReads = 0;
        else if (++m_emptyReads > kEmptyReadsAtMost)
            end();
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            end(); // MPG123_DONE, or an error that ends the track here
    }
    return filled;
}

void TrackPcm::end()
{
    m_ended = true;
    // Where the track ends for the listener, whatever ended it; a length already known stays.
    m_track->length.setExact(m_rate, m_startFrame + m_framesRead);
}
