#include "media/TrackDecoder.h"

#include "media/TrackFile.h"

#include <algorithm>

mpg123_ssize_t TrackDecoder::read(void* decoder, void* buffer, size_t bytes)
{
    const TrackDecoder& self = *static_cast<TrackDecoder*>(decoder);
    if (self.m_abandoned && self.m_abandoned->load())
        return -1;
    const size_t got = std::fread(buffer, 1, bytes, self.m_file);
    return got == 0 && std::ferror(self.m_file) ? -1 : mpg123_ssize_t(got);
}

off_t TrackDecoder::seek(void* decoder, off_t offset, int whence)
{
    return off_t(TrackFile::seek(static_cast<TrackDecoder*>(decoder)->m_file, offset, whence));
}

TrackDecoder::~TrackDecoder()
{
    if (m_handle)
        mpg123_delete(m_handle);
    if (m_file)
        std::fclose(m_file);
}

std::unique_ptr<TrackDecoder> TrackDecoder::open(const std::string& path, const std::atomic<bool>* abandoned,
                                                 Tags tags)
{
    // Only regular files with something in them: a directory or a device is no track.
    std::unique_ptr<TrackDecoder> track(new TrackDecoder);
    track->m_abandoned = abandoned;
    track->m_file = TrackFile::open(path);
    if (!track->m_file)
        return nullptr;

    int error = MPG123_OK;
    track->m_handle = mpg123_new(nullptr, &error);
    mpg123_handle* handle = track->m_handle;
    if (!handle)
        return nullptr;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.);
    // Tags are read with their texts as the frames hold them (TrackTagReader decodes them): libmpg123's own
    // decoding of UTF-16 leaves the tail of an earlier, longer frame of the same kind after the text.
    mpg123_param(handle, MPG123_ADD_FLAGS,
                 tags == Tags::Read ? MPG123_PICTURE | MPG123_PLAIN_ID3TEXT : MPG123_SKIP_ID3V2, 0.);
    // Gapless decoding makes sample positions exact (a build without it refuses the flag and plays on).
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS, 0.);
    // Enough frames decoded ahead of a seek to refill the bit reservoir of a low-rate VBR stream: with the
    // default (4) the first milliseconds after a seek differ from a straight decode.
    mpg123_param(handle, MPG123_PREFRAMES, 8, 0.);
    int channels = 0;
    int encoding = 0;
    // What mpg123_open_fixed does, less its own scan of files without a Xing tag (the length is measured
    // apart): one output format, so that anything without MPEG frames fails to give one; one stream, so
    // that a second one glued on is not played as its end.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_NO_FRANKENSTEIN, 0.);
    if (mpg123_format_none(handle) != MPG123_OK ||
        mpg123_format2(handle, 0, MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK ||
        mpg123_replace_reader_handle(handle, &TrackDecoder::read, &TrackDecoder::seek, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle, track.get()) != MPG123_OK ||
        mpg123_getformat(handle, &track->m_rate, &channels, &encoding) != MPG123_OK || track->m_rate <= 0)
        return nullptr;
    // Fix the format found.
    if (mpg123_format_none(handle) != MPG123_OK ||
        mpg123_format(handle, track->m_rate, channels, encoding) != MPG123_OK)
        return nullptr;
    track->m_frames = std::max<int64_t>(0, mpg123_length(handle));
    return track;
}

bool TrackDecoder::measureLength()
{
    if (mpg123_scan(m_handle) != MPG123_OK)
        return false;
    m_frames = mpg123_length(m_handle);
    return m_frames > 0;
}
