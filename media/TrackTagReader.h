#pragma once

#include "platform/TrackTags.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

// Reads a track file's tags through libmpg123: the ID3v2 tag at its start (versions 2.2 to 2.4, its
// pictures too), else the ID3v1 tag at its end, and for the cover, when the tags hold no picture, a
// cover.jpg, folder.jpg or front.jpg beside the file (any letter case). Text that the tag marks ISO-8859-1
// is read in the encoding its bytes tell (filesystem/EightBitText.h, media/TagTextEncoding.h). Memory stays bounded by the limits below;
// whatever goes beyond them is left unread, and a file with nothing readable has no tags.
namespace TrackTagReader {

// An ID3v2 tag larger than this (as its header says) is not read at all: the track plays as without tags.
constexpr size_t MaxTagBytes = 16 << 20;
// A picture larger than this is no cover.
constexpr size_t MaxPictureBytes = 8 << 20;
// Each text is cut to this many bytes of UTF-8, at a character's edge.
constexpr size_t MaxTextBytes = 1024;

// The tags of the file at path; nullptr when it has none (or none readable), or once abandoned is set.
std::shared_ptr<const TrackTags> read(const std::string& path, const std::atomic<bool>* abandoned);

} // namespace TrackTagReader
