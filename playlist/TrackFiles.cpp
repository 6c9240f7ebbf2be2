#include "playlist/TrackFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A regular file (after links) that this process can open for reading. Opening only what stat calls regular
// keeps a pipe from blocking here.
bool isReadableFile(const fs::path& path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return false;
    std::ifstream file(path, std::ios::binary);
    return file.is_open();
}

bool hasMp3Suffix(const fs::path& path)
{
    std::string suffix = TrackFiles::toName(path.extension());
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return suffix == ".mp3";
}

// Appends the folder's MP3 files to paths; false when the folder cannot be listed.
bool appendMp3FilesIn(const fs::path& folder, std::vector<std::string>& paths)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return false;
    std::vector<std::string> files;
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (hasMp3Suffix(path) && isReadableFile(path))
            files.push_back(TrackFiles::toName(path));
    }
    std::sort(files.begin(), files.end());
    paths.insert(paths.end(), files.begin(), files.end());
    return true;
}

} // namespace

// Windows names files in UTF-16, which the player's texts carry as UTF-8.
fs::path TrackFiles::toPath(const std::string& name)
{
#ifdef _WIN32
    return fs::path(std::u8string(name.begin(), name.end()));
#else
    return fs::path(name);
#endif
}

std::string TrackFiles::toName(const fs::path& path)
{
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.native();
#endif
}

bool TrackFiles::isAbsolute(const std::string& name)
{
    return toPath(name).is_absolute();
}

TrackFiles TrackFiles::find(const std::vector<std::string>& names)
{
    TrackFiles found;
    for (const std::string& name : names) {
        std::error_code error;
        const fs::path path = name.empty() ? fs::path() : fs::absolute(toPath(name), error);
        if (name.empty() || error) {
            found.skipped.push_back(name);
        } else if (fs::is_directory(path, error)) {
            if (!appendMp3FilesIn(path, found.paths))
                found.skipped.push_back(name);
        } else if (isReadableFile(path)) {
            found.paths.push_back(toName(path));
        } else {
            found.skipped.push_back(name);
        }
    }
    return found;
}
