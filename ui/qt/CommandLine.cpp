/*
 * Turns argv into the names to open and into Qt's argument list, and reports on standard error the
 * names a look-up skipped or cut short, with control bytes in those names escaped.
 */
#include "ui/qt/CommandLine.h"

#include "playlist/TrackFiles.h"

#include <QString>

#include <cstdio>

std::vector<std::string> CommandLine::fileNames(int argc, char* argv[])
{
    // The names as raw bytes with the program's name dropped; with argc of 0 or 1 the list is
    // empty.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

QStringList CommandLine::arguments(int argc, char* argv[])
{
    QStringList list;
    // argv[0] included, each argument decoded with the local 8-bit codec.
    for (int i = 0; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

namespace {

void writeLine(const std::string& text, const std::string& name)
{
    std::string line = text;
    for (const unsigned char c : name) {
        // Only C0 controls and DEL become \xNN, so a name "a\nb" prints as a\x0ab on one line;
        // every other byte, UTF-8 included, is written unchanged.
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            line += escaped;
        } else {
            line += char(c);
        }
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace

void CommandLine::report(const TrackFiles& files)
{
    for (const std::string& name : files.skipped)
        writeLine("muqing-player: not a readable file or folder, skipped: ", name);
    for (const std::string& name : files.foldersCut)
        writeLine("muqing-player: more than " + std::to_string(TrackFiles::MaxFolderEntries) +
                      " folder entries at once, the rest left out from: ",
                  name);
    // A count only, printed just when some names were left out.
    if (files.namesLeftOut > 0)
        std::fprintf(stderr, "muqing-player: too many names at once, %zu left out\n", files.namesLeftOut);
    std::fflush(stderr);
}
