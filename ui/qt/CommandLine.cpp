#include "ui/qt/CommandLine.h"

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

void CommandLine::reportSkipped(const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        std::string line = "muqing-player: not a readable file or folder, skipped: ";
        for (const unsigned char c : name) {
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
    std::fflush(stderr);
}
