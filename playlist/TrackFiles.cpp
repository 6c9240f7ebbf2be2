#include "playlist/TrackFiles.h"

#include "filesystem/FileSystem.h"

#include <algorithm>
#include <set>

namespace {

// Ends in ".mp3", in any letter case, after something: a file named ".mp3" alone has no suffix.
bool hasMp3Suffix(const std::string& path)
{
    const size_t nameStart = path.find_last_of(
#ifdef _WIN32
        "\\/"
#else
        "/"
#endif
    );
    const std::string name = nameStart == std::string::npos ? path : path.substr(nameStart + 1);
    if (name.size() <= 4)
        return false;
    std::string suffix = name.substr(name.size() - 4);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return suffix == ".mp3";
}

// The same folder however many separators end its name.
std::string folderKey(std::string path)
{
    while (path.size() > 1 && (path.back() == '/'
#ifdef _WIN32
                               || path.back() == '\\'
#endif
                               ))
        path.pop_back();
    return path;
}

// Appends the folder's MP3 files to paths, reading at most `entriesLeft` entries and counting them off;
// false when the folder cannot be listed.
bool appendMp3FilesIn(const std::string& folder, std::vector<std::string>& paths, size_t& entriesLeft,
                      bool& cut)
{
    std::vector<std::string> entries;
    if (!FileSystem::list(folder, entries, entriesLeft, cut))
        return false;
    entriesLeft -= entries.size();
    std::vector<std::string> files;
    for (const std::string& path : entries) {
        if (hasMp3Suffix(path) && FileSystem::kind(path) == FileSystem::Kind::ReadableFile)
            files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    paths.insert(paths.end(), files.begin(), files.end());
    return true;
}

} // namespace

bool TrackFiles::isAbsolute(const std::string& name)
{
    return FileSystem::isAbsolute(name);
}

std::vector<std::string> TrackFiles::absolute(const std::vector<std::string>& names)
{
    std::vector<std::string> absolute;
    absolute.reserve(names.size());
    for (const std::string& name : names) {
        std::string path = FileSystem::absolute(name);
        absolute.push_back(path.empty() ? name : std::move(path));
    }
    return absolute;
}

TrackFiles TrackFiles::find(const std::vector<std::string>& names)
{
    TrackFiles found;
    size_t entriesLeft = MaxFolderEntries;
    std::set<std::string> folders;
    for (const std::string& name : names) {
        const std::string path = FileSystem::absolute(name);
        const FileSystem::Kind kind = path.empty() ? FileSystem::Kind::Other : FileSystem::kind(path);
        if (kind == FileSystem::Kind::Folder && !folders.insert(folderKey(path)).second)
            continue;
        bool cut = false;
        if (kind == FileSystem::Kind::Folder && appendMp3FilesIn(path, found.paths, entriesLeft, cut)) {
            if (cut)
                found.foldersCut.push_back(name);
            continue;
        }
        if (kind == FileSystem::Kind::ReadableFile)
            found.paths.push_back(path);
        else
            found.skipped.push_back(name);
    }
    return found;
}
