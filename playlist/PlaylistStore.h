#pragma once

#include <QString>
#include <QStringList>

// The playlist in memory: entry k (counted from 1) is the pair of trackFolders[k] and trackNames[k],
// and list item i stands for entry i + 1. Created empty before the window, released after the event loop.
class PlaylistStore
{
public:
    struct SplitPath
    {
        QString folder; // up to and including the last separator; empty when there is none
        QString name;   // everything after the last separator
    };

    // Divides a path at its last native separator ("/"; on Windows also "\").
    static SplitPath splitPath(const QString& path);

    const QStringList& trackFolders() const { return m_trackFolders; }
    const QStringList& trackNames() const { return m_trackNames; }
    qint32 trackCounter() const { return m_trackCounter; }
    void setTrackCounter(qint32 value) { m_trackCounter = value; }
    int entryCount() const { return int(m_trackNames.size()); }

    void appendEntry(const QString& folder, const QString& name);
    // Removes entry k (from 1) of both arrays; a k outside them removes nothing.
    void removeEntry(int k);
    void clear();

    // The full path of the file behind list item `item` (0-based): folder followed directly by name.
    // Valid only for 0 <= item < entryCount().
    QString fullPath(int item) const;

private:
    QStringList m_trackFolders;
    QStringList m_trackNames;
    qint32 m_trackCounter = 0;
};
