/*
 * Turns a track file into a TrackTags record for the player. read() first takes the size of the
 * leading ID3v2 tag from its header and refuses oversized tags. It then opens a TrackDecoder that
 * reads tags, and takes the ID3v2 text frames and one picture when that tag holds frames, else the
 * ID3v1 fields. When the tag gave no picture, a cover image file in the track's folder is looked
 * for. Text from tag frames and fields is cut and trimmed by bounded(), and the abandoned flag is
 * checked between the slow steps so that a dropped request returns nullptr early.
 */
#include "media/TrackTagReader.h"

#include "filesystem/EightBitText.h"
#include "filesystem/FileSystem.h"
#include "media/TagTextEncoding.h"
#include "media/TrackDecoder.h"
#include "media/TrackFile.h"

#include <mpg123.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// The genres of ID3v1 and of ID3v2's numeric references, "(17)".
constexpr std::array<const char*, 80> Genres = {"Blues",
                                                "Classic Rock",
                                                "Country",
                                                "Dance",
                                                "Disco",
                                                "Funk",
                                                "Grunge",
                                                "Hip-Hop",
                                                "Jazz",
                                                "Metal",
                                                "New Age",
                                                "Oldies",
                                                "Other",
                                                "Pop",
                                                "R&B",
                                                "Rap",
                                                "Reggae",
                                                "Rock",
                                                "Techno",
                                                "Industrial",
                                                "Alternative",
                                                "Ska",
                                                "Death Metal",
                                                "Pranks",
                                                "Soundtrack",
                                                "Euro-Techno",
                                                "Ambient",
                                                "Trip-Hop",
                                                "Vocal",
                                                "Jazz+Funk",
                                                "Fusion",
                                                "Trance",
                                                "Classical",
                                                "Instrumental",
                                                "Acid",
                                                "House",
                                                "Game",
                                                "Sound Clip",
                                                "Gospel",
                                                "Noise",
                                                "AlternRock",
                                                "Bass",
                                                "Soul",
                                                "Punk",
                                                "Space",
                                                "Meditative",
                                                "Instrumental Pop",
                                                "Instrumental Rock",
                                                "Ethnic",
                                                "Gothic",
                                                "Darkwave",
                                                "Techno-Industrial",
                                                "Electronic",
                                                "Pop-Folk",
                                                "Eurodance",
                                                "Dream",
                                                "Southern Rock",
                                                "Comedy",
                                                "Cult",
                                                "Gangsta",
                                                "Top 40",
                                                "Christian Rap",
                                                "Pop/Funk",
                                                "Jungle",
                                                "Native American",
                                                "Cabaret",
                                                "New Wave",
                                                "Psychadelic",
                                                "Rave",
                                                "Showtunes",
                                                "Trailer",
                                                "Lo-Fi",
                                                "Tribal",
                                                "Acid Punk",
                                                "Acid Jazz",
                                                "Polka",
                                                "Retro",
                                                "Musical",
                                                "Rock & Roll",
                                                "Hard Rock"};

// Looked for in this order by takeCoverBeside. The names must stay lower case, because
// lowerCaseEquals folds only the listed name.
const char* const CoverNames[] = {"cover.jpg", "folder.jpg", "front.jpg"};

// Cut to MaxTextBytes at the start of a UTF-8 character, and without the blanks around it.
std::string bounded(std::string text)
{
    // Walks back from the byte at the limit while it is a UTF-8 continuation byte (10xxxxxx), so
    // that the cut lands on a lead byte. For example, a 2-byte character at bytes 1023-1024 is
    // dropped whole, leaving 1023 bytes.
    if (text.size() > TrackTagReader::MaxTextBytes) {
        size_t end = TrackTagReader::MaxTextBytes;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text.resize(end);
    }
    const size_t first = text.find_first_not_of(" \t\r\n");
    // All blanks, or empty: nothing is kept.
    if (first == std::string::npos)
        return {};
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    return text.substr(first);
}

// A text frame of the ID3v2 tag as the frame holds it: its encoding byte, then the text, of which the first
// string counts (ID3v2.4 separates several with NULs). Text marked ISO-8859-1 is read in the encoding its
// bytes tell, and so is text marked UTF-8 that is none.
std::string v2Text(const mpg123_string* frame)
{
    // A null frame, no data, or too few bytes for the encoding byte plus any text gives an empty
    // string.
    if (!frame || !frame->p || frame->fill < 2)
        return {};
    const auto encoding = static_cast<unsigned char>(frame->p[0]);
    std::string_view text(frame->p + 1, frame->fill - 1);
    // Some taggers write a NUL before the text (or before UTF-16's byte order mark).
    if (encoding != mpg123_id3_utf16be) {
        const size_t characterBytes = encoding == mpg123_id3_utf16bom ? 2 : 1;
        while (text.size() > characterBytes && text.front() == '\0')
            text.remove_prefix(1);
    }
    switch (encoding) {
    case mpg123_id3_latin1:
    case mpg123_id3_utf8:
        // Only the first NUL-terminated string is kept here, while UTF-16 text goes whole to its
        // converter.
        return bounded(eightBitTextToUtf8(text.substr(0, text.find('\0'))));
    case mpg123_id3_utf16bom:
    case mpg123_id3_utf16be:
        return bounded(utf16TagTextToUtf8(text));
    // An unknown encoding byte gives no text.
    default:
        return {};
    }
}

std::string v1Text(const char* field, size_t size)
{
    // ID3v1 fields are fixed-size and need not end in NUL, so strnlen stops at the field's size.
    return bounded(eightBitTextToUtf8(std::string_view(field, strnlen(field, size))));
}

// The leading number of "3/12" or "3".
int leadingNumber(const std::string& text)
{
    int number = 0;
    // At most six digits are taken, so the number stays below 1,000,000 and cannot overflow an
    // int. The first non-digit ends it: "3/12" gives 3, and "" or "x" gives 0.
    for (size_t i = 0; i < text.size() && i < 6 && text[i] >= '0' && text[i] <= '9'; ++i)
        number = number * 10 + (text[i] - '0');
    return number;
}

std::string genreName(unsigned index)
{
    // Any index from 80 up gives no genre.
    return index < Genres.size() ? Genres[index] : "";
}

// ID3v2's genre: a name, a number of ID3v1's list, or one in brackets before an optional name.
std::string v2Genre(const std::string& text)
{
    if (text.empty())
        return {};
    // For "(17)Rock" the ')' at 3 has text after it, so "Rock" is taken. For "(17)" nothing
    // follows, so entry 17 of Genres is taken. "()" or a missing ')' gives nothing.
    if (text.front() == '(') {
        const size_t close = text.find(')');
        if (close != std::string::npos && close + 1 < text.size())
            return text.substr(close + 1);
        if (close != std::string::npos && close > 1)
            return genreName(unsigned(leadingNumber(text.substr(1, close - 1))));
        return {};
    }
    // Only up to three digits count as a bare list number such as "17". A longer run such as
    // "1999" stays as text.
    if (text.find_first_not_of("0123456789") == std::string::npos && text.size() <= 3)
        return genreName(unsigned(leadingNumber(text)));
    return text;
}

const mpg123_string* v2Frame(const mpg123_id3v2& tag, const char* id)
{
    // A linear search by the four-byte frame id, in which the first matching frame wins. When none
    // matches it returns nullptr, which v2Text turns into an empty string.
    for (size_t i = 0; i < tag.texts; ++i) {
        if (std::memcmp(tag.text[i].id, id, 4) == 0)
            return &tag.text[i].text;
    }
    return nullptr;
}

std::string mimeType(const mpg123_string& type)
{
    // strnlen, bounded by fill, keeps the read inside the string even without a terminating NUL.
    const std::string name = type.p ? std::string(type.p, strnlen(type.p, type.fill)) : std::string();
    // ID3v2.2 names the image format instead.
    if (name == "JPG")
        return "image/jpeg";
    if (name == "PNG")
        return "image/png";
    return bounded(name);
}

void takePicture(const mpg123_id3v2& tag, TrackTags& tags)
{
    const mpg123_picture* chosen = nullptr;
    for (size_t i = 0; i < tag.pictures; ++i) {
        const mpg123_picture& picture = tag.picture[i];
        // A MIME type of "-->" marks a picture whose data is a link rather than image bytes. Links
        // and empty pictures are skipped.
        const bool link = picture.mime_type.p && std::string_view(picture.mime_type.p) == "-->";
        if (link || !picture.data || picture.size == 0)
            continue;
        // The first usable picture is kept until a front cover turns up. Later pictures replace
        // only a non-cover, so the first front cover wins.
        if (!chosen ||
            (picture.type == mpg123_id3_pic_front_cover && chosen->type != mpg123_id3_pic_front_cover))
            chosen = &picture;
    }
    // The size limit applies only to the chosen picture. When that picture is too large, no tag
    // picture is taken and read() looks for a cover file instead.
    if (!chosen || chosen->size > TrackTagReader::MaxPictureBytes)
        return;
    tags.picture.assign(reinterpret_cast<const char*>(chosen->data), chosen->size);
    tags.pictureMimeType = mimeType(chosen->mime_type);
}

void takeV2(const mpg123_id3v2& tag, TrackTags& tags)
{
    tags.title = v2Text(v2Frame(tag, "TIT2"));
    tags.artist = v2Text(v2Frame(tag, "TPE1"));
    tags.album = v2Text(v2Frame(tag, "TALB"));
    tags.albumArtist = v2Text(v2Frame(tag, "TPE2"));
    // TRCK and TPOS may read "3/12", of which only the leading number is kept.
    tags.trackNumber = leadingNumber(v2Text(v2Frame(tag, "TRCK")));
    tags.discNumber = leadingNumber(v2Text(v2Frame(tag, "TPOS")));
    tags.genre = v2Genre(v2Text(v2Frame(tag, "TCON")));
    // TDRC (ID3v2.4) is tried before TYER (ID3v2.3).
    tags.date = v2Text(v2Frame(tag, "TDRC"));
    if (tags.date.empty())
        tags.date = v2Text(v2Frame(tag, "TYER"));
    takePicture(tag, tags);
}

void takeV1(const mpg123_id3v1& tag, TrackTags& tags)
{
    tags.title = v1Text(tag.title, sizeof tag.title);
    tags.artist = v1Text(tag.artist, sizeof tag.artist);
    tags.album = v1Text(tag.album, sizeof tag.album);
    tags.date = v1Text(tag.year, sizeof tag.year);
    // ID3v1.1: a zero before the comment's last byte makes that byte the track number.
    if (tag.comment[28] == 0)
        tags.trackNumber = static_cast<unsigned char>(tag.comment[29]);
    tags.genre = genreName(tag.genre);
}

// The size of the ID3v2 tag at the file's start as its header says (0 when there is none).
size_t leadingTagSize(const std::string& path)
{
    // Opened separately and closed again before the decoder opens the file, so only the 10-byte
    // header is read here.
    std::FILE* file = TrackFile::open(path);
    if (!file)
        return 0;
    unsigned char header[10] = {};
    const bool read = std::fread(header, 1, sizeof header, file) == sizeof header;
    std::fclose(file);
    if (!read || std::memcmp(header, "ID3", 3) != 0)
        return 0;
    // Four syncsafe bytes of seven bits each, with the top bit masked off. For example, 00 00 02
    // 01 gives 2 << 7 | 1 = 257.
    return size_t(header[6] & 0x7F) << 21 | size_t(header[7] & 0x7F) << 14 | size_t(header[8] & 0x7F) << 7 |
           size_t(header[9] & 0x7F);
}

// The bytes of a regular file up to MaxPictureBytes; false for anything larger, or any other kind of file.
bool readPictureFile(const std::string& path, std::string& picture, const std::atomic<bool>* abandoned)
{
    std::FILE* file = TrackFile::open(path);
    if (!file)
        return false;
    std::string bytes;
    char block[65536];
    size_t got = 0;
    // The size and abandoned checks run before each append, so one block past MaxPictureBytes can
    // be taken, which complete then rejects. An abandoned read stops before the end of the file,
    // so feof is false and the picture is refused.
    while ((got = std::fread(block, 1, sizeof block, file)) > 0 &&
           bytes.size() <= TrackTagReader::MaxPictureBytes && !(abandoned && *abandoned))
        bytes.append(block, got);
    const bool complete =
        std::feof(file) && !std::ferror(file) && bytes.size() <= TrackTagReader::MaxPictureBytes;
    std::fclose(file);
    // picture is left untouched unless the whole file was read.
    if (complete)
        picture = std::move(bytes);
    return complete;
}

bool lowerCaseEquals(std::string_view name, std::string_view lower)
{
    // Only ASCII A-Z in name is folded, so lower must already be lower case, and every other byte
    // must match exactly.
    return name.size() == lower.size() &&
           std::equal(name.begin(), name.end(), lower.begin(),
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b; });
}

// A cover picture beside the track: cover.jpg, else folder.jpg, else front.jpg, in any letter case.
void takeCoverBeside(const std::string& trackPath, TrackTags& tags, const std::atomic<bool>* abandoned)
{
#ifdef _WIN32
    // On Windows either separator ends the folder part.
    const size_t slash = trackPath.find_last_of("/\\");
#else
    const size_t slash = trackPath.rfind('/');
#endif
    // A folder of a huge number of files is looked at only so far: the cover is looked for among the
    // entries read.
    constexpr size_t mostEntries = 10000;
    std::vector<std::string> names;
    bool cut = false;
    // A bare file name with no folder, or a folder that cannot be listed, gives no cover. The
    // folder path keeps its trailing separator.
    if (slash == std::string::npos || !FileSystem::list(trackPath.substr(0, slash + 1), names, mostEntries, cut))
        return;
    // Cover names form the outer loop, so cover.jpg anywhere in the listing beats folder.jpg. A
    // match that cannot be read (too large, or not a regular file) lets the next match be tried.
    for (const char* cover : CoverNames) {
        for (const std::string& name : names) {
#ifdef _WIN32
            // Listed names are paths. With no separator, npos + 1 wraps to 0 and the whole name is
            // compared.
            const size_t nameStart = name.find_last_of("/\\") + 1;
#else
            const size_t nameStart = name.rfind('/') + 1;
#endif
            if (!lowerCaseEquals(std::string_view(name).substr(nameStart), cover))
                continue;
            if (readPictureFile(name, tags.picture, abandoned)) {
                // The type is taken from the .jpg name, not from the bytes.
                tags.pictureMimeType = "image/jpeg";
                return;
            }
        }
    }
}

bool holdsAnything(const TrackTags& tags)
{
    // A zero track or disc number counts as absent.
    return !tags.title.empty() || !tags.artist.empty() || !tags.album.empty() || !tags.albumArtist.empty() ||
           !tags.genre.empty() || !tags.date.empty() || tags.trackNumber || tags.discNumber ||
           !tags.picture.empty();
}

} // namespace

std::shared_ptr<const TrackTags> TrackTagReader::read(const std::string& path,
                                                      const std::atomic<bool>* abandoned)
{
    // Checked before the decoder opens with Tags::Read, so an oversized tag is never loaded with
    // its pictures. A file that cannot be opened here gives size 0 and goes on to the decoder.
    if (leadingTagSize(path) > MaxTagBytes)
        return nullptr;
    const std::unique_ptr<TrackDecoder> decoder =
        TrackDecoder::open(path, abandoned, TrackDecoder::Tags::Read);
    // Opening reads the first frame and, with Tags::Read, the tag. An abandon during that returns
    // before any tag is used.
    if (!decoder || (abandoned && *abandoned))
        return nullptr;
    auto tags = std::make_shared<TrackTags>();
    mpg123_id3v1* v1 = nullptr;
    mpg123_id3v2* v2 = nullptr;
    // v1 and v2 point into data held by the decoder's handle, so every field is copied into tags
    // before decoder is destroyed at return.
    if (mpg123_id3(decoder->handle(), &v1, &v2) == MPG123_OK) {
        // libmpg123 hands its ID3v2 record whenever the file has any tag: it tells of an ID3v2 tag only
        // when it holds frames.
        if (v2 && (v2->texts > 0 || v2->pictures > 0))
            takeV2(*v2, *tags);
        else if (v1)
            takeV1(*v1, *tags);
    }
    // The folder is searched whenever the tags gave no picture, including when the tag's chosen
    // picture was over the limit.
    if (tags->picture.empty())
        takeCoverBeside(path, *tags, abandoned);
    // Checked again because the cover search stops early once abandoned is set.
    if (abandoned && *abandoned)
        return nullptr;
    // Tags with no field and no picture give nullptr, as a file without tags does. The move
    // converts the pointer to the const type.
    return holdsAnything(*tags) ? std::move(tags) : nullptr;
}
