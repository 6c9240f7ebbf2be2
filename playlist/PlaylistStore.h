#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The playlist in memory: entry k (counted from 1) is the pair of trackFolders[k] and trackNames[k],
// and list item i stands for entry i + 1. Texts are UTF-8. Created empty before the window, released
// after the message loop.
class PlaylistStore
{
public:
    struct SplitPath
    {
        std::string folder; // up to and including the last separator; empty when there is none
        std::string name;   // everything after the last separator
    };

    // Divides a path at its last separator: "/", and on Windows also "\".
    static SplitPath splitPath(const std::string& path);

    const std::vector<std::string>& trackFolders() const { return m_trackFolders; }
    const std::vector<std::string>& trackNames() const { return m_trackNames; }
    int32_t trackCounter() const { return m_trackCounter; }
    void setTrackCounter(int32_t value) { m_trackCounter = value; }
    int entryCount() const { return int(m_trackNames.size()); }

    void appendEntry(const std::string& folder, const std::string& name);
    // Removes entry k (from 1) of both arrays; a k outside them removes nothing.
    void removeEntry(int k);
    void clear();

    // The full path of the file behind list item `item` (0-based): folder followed directly by name.
    // Valid only for 0 <= item < entryCount().
    std::string fullPath(int item) const;

private:
    std::vector<std::string> m_trackFolders;
    std::vector<std::string> m_trackNames;
    int32_t m_trackCounter = 0;
};
