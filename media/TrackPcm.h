#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TrackLength;
struct LoadedTrack;

// A loaded track decoded to 16-bit stereo PCM at its own rate, from a start position to its end, a piece at
// a time on a sound output's thread: the one place where a sound output meets the decoder. However the
// decoding ends (the end of the stream, a decoding or read error, a file cut short, a decoder that gives
// nothing), that end is the track's exact length where it is not known yet, so that the heard end comes.
class TrackPcm
{
public:
    static constexpr int kFrameBytes = 4; // 16-bit stereo

    // The frame that startMs names in a track of this rate, held within it where its exact length is known.
    static int64_t startFrameOf(const TrackLength& length, int64_t startMs, long rate);

    // Takes the track's decoder, or opens it at the track's first play (which reads the file: never on the
    // window's thread), and seeks to startMs, held within the track where its length is known.
    TrackPcm(std::shared_ptr<LoadedTrack> track, int64_t startMs);
    ~TrackPcm();
    TrackPcm(const TrackPcm&) = delete;
    TrackPcm& operator=(const TrackPcm&) = delete;

    // 0 when the file holds no track: there is nothing to play, and the position stays at the beginning.
    long rate() const { return m_rate; }
    int64_t startFrame() const { return m_startFrame; }
    // The start in milliseconds of the track: what a position counted from the start adds to.
    int64_t startMs() const;

    // Decodes into data until `bytes` (whole frames) are filled or the track ends; the bytes filled.
    size_t read(unsigned char* data, size_t bytes);
    // Whether the track has ended: read() gives nothing more.
    bool ended() const { return m_ended; }
    // Frames given by read() since the start.
    int64_t framesRead() const { return m_framesRead; }
    // Frames decoded by every TrackPcm of the process so far: what the sound outputs have read of files.
    static int64_t framesDecoded();

private:
    void end();

    std::shared_ptr<LoadedTrack> m_track;
    long m_rate = 0;
    int64_t m_startFrame = 0;
    int64_t m_framesRead = 0;
    int m_emptyReads = 0;
    bool m_ended = false;
};
