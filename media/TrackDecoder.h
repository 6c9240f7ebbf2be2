#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <mpg123.h>

// One track file opened in libmpg123, read through the player's own file access and decoded to 16-bit
// stereo at the file's own rate. A decoder is used by one thread at a time.
class TrackDecoder
{
public:
    // Whether the decoder reads the ID3v2 tag at the file's start, its pictures too (mpg123_id3), or skips
    // it unread: the decoders that play or measure never hold a tag in memory.
    enum class Tags { Skip, Read };

    // The decoder of the file at path, its first frame read; nullptr when the file is no MPEG audio
    // (missing, empty, a folder, a device, text, ...). Once abandoned is set (from any thread) every
    // further read of the file fails, so that a long read ends at its next piece.
    static std::unique_ptr<TrackDecoder>
    open(const std::string& path, const std::atomic<bool>* abandoned = nullptr, Tags tags = Tags::Skip);
    ~TrackDecoder();
    TrackDecoder(const TrackDecoder&) = delete;
    TrackDecoder& operator=(const TrackDecoder&) = delete;

    // Reads the whole file for its exact length in frames (where a header frame is missing or wrong: a
    // file cut short, VBR without a Xing tag); false when the file gives none.
    bool measureLength();

    // From now on reads go on whatever becomes of the flag given to open().
    void stopWatching() { m_abandoned = nullptr; }

    mpg123_handle* handle() const { return m_handle; }
    long rate() const { return m_rate; }
    // The length in frames: after open() the estimate that the file's start allows (a VBR header's frame
    // count, else the file's size and the first frame's bit rate), after measureLength() the exact one.
    int64_t frames() const { return m_frames; }

private:
    TrackDecoder() = default;
    static mpg123_ssize_t read(void* decoder, void* buffer, size_t bytes);
    static off_t seek(void* decoder, off_t offset, int whence);

    // The file is read through stdio's buffer: while libmpg123 hunts for a frame in something that is
    // not MPEG audio it reads a byte at a time, a system call each without the buffer. Closed after the
    // decoder is gone.
    std::FILE* m_file = nullptr;
    const std::atomic<bool>* m_abandoned = nullptr;
    mpg123_handle* m_handle = nullptr;
    long m_rate = 0;
    int64_t m_frames = 0;
};
