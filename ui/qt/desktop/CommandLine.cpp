#include "ui/qt/desktop/CommandLine.h"

#include "playlist/PlaylistFile.h"
#include "playlist/TrackFiles.h"

#include <QString>

#include <cstdio>

std::vector<std::string> CommandLine::fileNames(int argc, char* argv[])
{
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

QStringList CommandLine::arguments(int argc, char* argv[])
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

namespace {

// The length of the UTF-8 sequence at text[i] and the code point it encodes; 0 when the bytes there are no
// UTF-8 (a stray or cut-short byte, an overlong form, a surrogate, beyond U+10FFFF).
size_t utf8Sequence(const std::string& text, size_t i, char32_t& codePoint)
{
    const unsigned char lead = text[i];
    const size_t length = lead < 0x80             ? 1
                          : (lead & 0xe0) == 0xc0 ? 2
                          : (lead & 0xf0) == 0xe0 ? 3
                          : (lead & 0xf8) == 0xf0 ? 4
                                                  : 0;
    if (length == 0 || i + length > text.size())
        return 0;
    codePoint = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
        const unsigned char c = text[i + k];
        if ((c & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (c & 0x3f);
    }
    static constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < shortest[length] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;
    return length;
}

// Characters that would act on the terminal or on the line instead of showing: C0 and C1 controls (CSI, OSC
// and the like), DEL, and the bidirectional embeddings, overrides and isolates that reorder what follows.
bool actsOnTheLine(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

// text, then the name with every character that acts on the line written as \xNN for each of its bytes.
std::string lineNaming(const std::string& text, const std::string& name)
{
    std::string line = text;
    for (size_t i = 0; i < name.size();) {
        char32_t c = 0;
        size_t length = utf8Sequence(name, i, c);
        if (length == 0 || actsOnTheLine(c)) {
            // Each byte escaped: bytes that are no UTF-8 too, as a terminal of another encoding could take
            // them for C1 controls.
            length = length == 0 ? 1 : length;
            for (size_t k = 0; k < length; ++k) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(name[i + k]));
                line += escaped;
            }
        } else {
            line.append(name, i, length);
        }
        i += length;
    }
    return line + '\n';
}

std::string playlistNoteText(TrackFiles::PlaylistNote::Kind kind)
{
    using Kind = TrackFiles::PlaylistNote::Kind;
    switch (kind) {
    case Kind::NotLocal:
        return "muqing-player: not a local file, skipped: ";
    case Kind::Playlist:
        return "muqing-player: a playlist named in a playlist, not followed: ";
    case Kind::NoText:
        return "muqing-player: no text, not read as a playlist: ";
    case Kind::LongLines:
        return "muqing-player: lines longer than " + std::to_string(PlaylistFile::MaxLineBytes) +
               " bytes left out from: ";
    case Kind::PastBytes:
        return "muqing-player: longer than " + std::to_string(PlaylistFile::MaxBytes) +
               " bytes, the rest left out from: ";
    }
    return {};
}

void writeLine(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace

std::string CommandLine::skippedLine(const std::string& name)
{
    return lineNaming("muqing-player: not a readable file or folder, skipped: ", name);
}

void CommandLine::report(const TrackFiles& files)
{
    for (const std::string& name : files.skipped)
        writeLine(skippedLine(name));
    for (const std::string& name : files.foldersCut)
        writeLine(lineNaming("muqing-player: more than " + std::to_string(TrackFiles::MaxFolderEntries) +
                                 " entries of folders and playlists at once, the rest left out from: ",
                             name));
    for (const TrackFiles::PlaylistNote& note : files.playlistNotes)
        writeLine(lineNaming(playlistNoteText(note.kind), note.name));
    if (files.namesLeftOut > 0)
        std::fprintf(stderr, "muqing-player: too many names at once, %zu left out\n", files.namesLeftOut);
    std::fflush(stderr);
}
