#include "playlist/PlaylistStore.h"

PlaylistStore::SplitPath PlaylistStore::splitPath(const QString& path)
{
    qsizetype last = path.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    last = qMax(last, path.lastIndexOf(QLatin1Char('\\')));
#endif
    return {path.left(last + 1), path.mid(last + 1)};
}

void PlaylistStore::appendEntry(const QString& folder, const QString& name)
{
    m_trackFolders.append(folder);
    m_trackNames.append(name);
}

void PlaylistStore::removeEntry(int k)
{
    if (k < 1 || k > entryCount())
        return;
    m_trackNames.removeAt(k - 1);
    m_trackFolders.removeAt(k - 1);
}

void PlaylistStore::clear()
{
    m_trackFolders.clear();
    m_trackNames.clear();
    m_trackCounter = 0;
}

QString PlaylistStore::fullPath(int item) const
{
    return m_trackFolders.at(item) + m_trackNames.at(item);
}
