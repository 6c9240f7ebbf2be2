/*
 * Filters the window's drag and drop events: a drag is accepted as a copy only when its uri-list
 * yields a local file, and a drop hands those names to DesktopFiles in their order.
 */
#include "ui/qt/desktop/FileDrop.h"

#include "app/DesktopFiles.h"
#include "filesystem/FileUri.h"

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

FileDrop::FileDrop(QWidget* window, DesktopFiles& files) : QObject(window), m_files(files)
{
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

std::vector<std::string> FileDrop::localFiles(const QMimeData& data)
{
    // text/uri-list itself rather than QMimeData::urls(), whose detour through QString would change a name's
    // bytes where they are no UTF-8.
    std::vector<std::string> names;
    // A uri-list ends its lines with CRLF; trimming removes the CR, and lines that start with '#'
    // are comments.
    const QByteArrayList lines = data.data(QStringLiteral("text/uri-list")).split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // URIs of other schemes or hosts give no name and are passed over silently.
        if (const std::optional<std::string> name = FileUri::localPath(line.toStdString()))
            names.push_back(*name);
    }
    return names;
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData() && !localFiles(*drag->mimeData()).empty()) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        }
        // Consumed either way; a drag with no local file stays unaccepted, so the cursor shows
        // that it cannot drop here.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData())
            return true;
        const std::vector<std::string> names = localFiles(*drop->mimeData());
        if (names.empty())
            return true;
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // Reached only after the drop is accepted and only with at least one name.
        m_files.DropFiles(names);
        return true;
    }
    default:
        // Every other event goes on to the window as usual.
        return QObject::eventFilter(watched, event);
    }
}
