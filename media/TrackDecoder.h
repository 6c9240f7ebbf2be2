#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

struct mpg123_handle_struct;

// One track file opened in libmpg123, read through the player's own file access and decoded to 16-bit
// stereo at the file's own rate. A decoder is used by one thread at a time.
class TrackDecoder
{
public:
    // The decoder of the file at path, its first frame read; nullptr when the file is no MPEG audio
    // (missing, empty, a folder, a device, text, ...).
    static std::unique_ptr<TrackDecoder> open(const std::string& path);
    ~TrackDecoder();
    TrackDecoder(const TrackDecoder&) = delete;
    TrackDecoder& operator=(const TrackDecoder&) = delete;

    // Reads the whole file for its exact length in frames (where a header frame is missing or wrong: a
    // file cut short, VBR without a Xing tag); false when the file gives none.
    bool measureLength();

    mpg123_handle_struct* handle() const { return m_handle; }
    long rate() const { return m_rate; }
    // The exact length in frames that measureLength() found.
    int64_t frames() const { return m_frames; }

private:
    TrackDecoder() = default;

    // The file is read through stdio's buffer: while libmpg123 hunts for a frame in something that is
    // not MPEG audio it reads a byte at a time, a system call each without the buffer. Closed after the
    // decoder is gone.
    std::FILE* m_file = nullptr;
    mpg123_handle_struct* m_handle = nullptr;
    long m_rate = 0;
    int64_t m_frames = 0;
};
