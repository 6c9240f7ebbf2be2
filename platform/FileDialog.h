#pragma once

#include <string>

// The window's open-file dialog. Its filter is written as "description|pattern" pairs; its file name
// is the full path chosen in the last showing, or empty when that showing was cancelled. Each showing
// opens where the user chose last, and nothing is remembered across runs.
class FileDialog
{
public:
    virtual ~FileDialog() = default;

    virtual std::string filter() const = 0;
    virtual void setFilter(const std::string& filter) = 0;
    // Shows the dialog modally over the window and returns when the user has closed it.
    virtual void showAndWait() = 0;
    virtual std::string fileName() const = 0;
};
