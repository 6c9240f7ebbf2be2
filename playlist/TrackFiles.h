#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The files that names handed to the player from the desktop (the command line, a drop, a second start)
// stand for. A readable regular file stands for itself; a folder for the readable files directly inside it
// whose names end in ".mp3" (in any letter case), in the byte order of their names, its sub-folders left
// out (a folder that cannot be listed is skipped); anything else (missing, unreadable, a device, a pipe) is
// skipped. A relative name is taken from the current folder. Names are WTF-8 on Windows (UTF-8 that
// also carries an unpaired surrogate) and the file system's own bytes elsewhere.
//
// One look-up reads at most MaxFolderEntries entries from its folders all told, and a folder named again
// adds nothing: a few names can then not stand for more than that.
struct TrackFiles
{
    static constexpr size_t MaxFolderEntries = 50'000;

    std::vector<std::string> paths;      // absolute, in the order of the names
    std::vector<std::string> skipped;    // the names that stand for no file, in their order
    std::vector<std::string> foldersCut; // folders whose entries past the bound were left out
    size_t namesLeftOut = 0;             // names not looked up at all (see DesktopFiles)

    static TrackFiles find(const std::vector<std::string>& names);
    // The names taken from the current folder, without asking the file system anything else: what a second
    // start hands over. A name with no such form (a NUL in it) stays as it is, for the player to skip.
    static std::vector<std::string> absolute(const std::vector<std::string>& names);
    // Whether name is a path from the root (on Windows: with its drive or share), whatever the current
    // folder.
    static bool isAbsolute(const std::string& name);
};
