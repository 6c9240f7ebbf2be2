#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TrackPcm;
struct LoadedTrack;

// What a play gives its sound output: the track's PCM from where the play starts and, where the track that
// follows is ready (its file measured) and of the same rate, that track's PCM from its first frame right
// after the last one, on the same stream: the join, with no silence between the two and nothing lost or
// repeated (the decoder has trimmed both tracks' encoder delay and padding). A sound output's thread only.
class JoinedPcm
{
public:
    JoinedPcm(std::shared_ptr<LoadedTrack> track, int64_t startMs);
    ~JoinedPcm();
    JoinedPcm(const JoinedPcm&) = delete;
    JoinedPcm& operator=(const JoinedPcm&) = delete;

    // As TrackPcm's, of the play's own track.
    long rate() const;
    int64_t startFrame() const;

    // The track that follows, as the player names it now (nullptr: none). Joined when the play's track
    // ends, if it is ready then. Once joined, another one makes the join stale (staleJoin()).
    void setNext(std::shared_ptr<LoadedTrack> next);

    // Decodes into data until `bytes` (whole frames) are filled or nothing more follows; the bytes filled.
    size_t read(unsigned char* data, size_t bytes);
    // Whether nothing more follows: the play's track ended with nothing joined, or the joined one ended.
    bool ended() const;

    // Frames given by read() since the play's start (since the join, once the play has followed it).
    int64_t framesRead() const { return m_framesRead; }
    bool joined() const { return m_joinedPcm != nullptr; }
    // Frames read before the joined track's first (of the play's track, from the play's start).
    int64_t joinFrame() const { return m_joinFrame; }
    // The player now names another track to follow than the joined one.
    bool staleJoin() const { return joined() && m_next != m_joinedTrack; }
    // Undoes the join: what was read past it is not to sound, and nothing more follows the play's track.
    void dropJoin();
    // Whether the play of `track` goes on from the join: then the joined track is the play's own from its
    // first frame, and the frames read from here on count from the join.
    bool followJoin(const std::shared_ptr<LoadedTrack>& track);

private:
    bool join();

    std::unique_ptr<TrackPcm> m_pcm;
    std::shared_ptr<LoadedTrack> m_next;
    std::shared_ptr<LoadedTrack> m_joinedTrack;
    std::unique_ptr<TrackPcm> m_joinedPcm;
    int64_t m_framesRead = 0;
    int64_t m_joinFrame = -1;
    bool m_joinDropped = false;
};
