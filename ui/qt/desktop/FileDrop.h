#pragma once

#include <QObject>

#include <string>
#include <vector>

class DesktopFiles;
class QMimeData;
class QWidget;

// Files dropped anywhere on the window, handed to the core's DropFiles in the order of the drop. Only local
// files are taken (file: URIs of this host, read as filesystem/FileUri reads them).
class FileDrop : public QObject
{
public:
    FileDrop(QWidget* window, DesktopFiles& files);

    // The local file names a drop carries, in its order; none when it carries no local file.
    static std::vector<std::string> localFiles(const QMimeData& data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DesktopFiles& m_files;
};
