#pragma once

#include <string>
#include <vector>

// The window's open-file dialog. Its filter is written as "description|pattern" pairs; its file names
// are the full paths chosen in the last showing (one or several), none when that showing was cancelled.
// Each showing opens where the user chose last, and nothing is remembered across runs.
class FileDialog
{
public:
    virtual ~FileDialog() = default;

    virtual std::string filter() const = 0;
    virtual void setFilter(const std::string& filter) = 0;
    // Shows the dialog modally over the window and returns when the user has closed it.
    virtual void showAndWait() = 0;
    // The files chosen, in the order the dialog gives them.
    virtual std::vector<std::string> fileNames() const = 0;
    // The first file chosen, empty when the showing was cancelled.
    std::string fileName() const
    {
        const std::vector<std::string> names = fileNames();
        return names.empty() ? std::string() : names.front();
    }
};
