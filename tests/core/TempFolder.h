#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

// A name as the player carries it (UTF-8 on Windows, the file system's bytes elsewhere), and back.
inline std::string text(const std::filesystem::path& path)
{
#ifdef _WIN32
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
#else
    return path.native();
#endif
}

inline std::filesystem::path pathOf(const std::string& name)
{
#ifdef _WIN32
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
#else
    return std::filesystem::path(name);
#endif
}

// A folder of its own under the temporary folder, removed again with everything in it.
struct TempFolder
{
    std::filesystem::path root;

    TempFolder()
    {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int i = 0;; ++i) {
            root = base / ("muqing-core-" + std::to_string(i));
            if (std::filesystem::create_directory(root))
                break;
        }
    }
    ~TempFolder()
    {
        std::error_code error;
        std::filesystem::permissions(root / "locked", std::filesystem::perms::owner_all, error);
        std::filesystem::remove_all(root, error);
    }
    // Makes the file (and its folders) holding `bytes`; returns its full name.
    std::string file(const std::string& relative, std::string_view bytes = "ID3")
    {
        const std::filesystem::path path = (root / pathOf(relative)).make_preferred();
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return text(path);
    }
    std::string name(const std::string& relative) const
    {
        return text((root / pathOf(relative)).make_preferred());
    }
};
