/*
 * Holds the playlist as two parallel vectors, folders and names, and every change edits both, so
 * that index i of each belongs to the same entry.
 */
#include "playlist/PlaylistStore.h"

PlaylistStore::SplitPath PlaylistStore::splitPath(const std::string& path)
{
#ifdef _WIN32
    const char* separators = "/\\";
#else
    // A backslash is an ordinary character of a file name here.
    const char* separators = "/";
#endif
    const std::string::size_type last = path.find_last_of(separators);
    if (last == std::string::npos)
        return {{}, path};
    // For example, "/music/a.mp3" gives "/music/" and "a.mp3", so fullPath joins the two with no
    // separator added.
    return {path.substr(0, last + 1), path.substr(last + 1)};
}

void PlaylistStore::appendEntry(const std::string& folder, const std::string& name)
{
    m_trackFolders.push_back(folder);
    m_trackNames.push_back(name);
}

void PlaylistStore::removeEntry(int k)
{
    // k counts from 1, so erasing uses k - 1.
    if (k < 1 || k > entryCount())
        return;
    m_trackNames.erase(m_trackNames.begin() + (k - 1));
    m_trackFolders.erase(m_trackFolders.begin() + (k - 1));
}

void PlaylistStore::clear()
{
    m_trackFolders.clear();
    m_trackNames.clear();
    // The numbering starts afresh after a clear.
    m_trackCounter = 0;
}

std::string PlaylistStore::fullPath(int item) const
{
    return m_trackFolders.at(size_t(item)) + m_trackNames.at(size_t(item));
}
