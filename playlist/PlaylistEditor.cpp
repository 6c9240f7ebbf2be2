#include "playlist/PlaylistEditor.h"

#include "platform/FileDialog.h"
#include "platform/ListBox.h"
#include "playlist/PlaylistStore.h"

PlaylistEditor::PlaylistEditor(PlaylistStore& store, ListBox& list, FileDialog& dialog)
    : m_store(store), m_list(list), m_dialog(dialog)
{
}

void PlaylistEditor::AddTrackFromDialog()
{
    m_dialog.showAndWait();
    const QString path = m_dialog.fileName();
    if (path.isEmpty())
        return;
    const PlaylistStore::SplitPath parts = PlaylistStore::splitPath(path);
    m_store.setTrackCounter(m_store.trackCounter() + 1);
    m_store.appendEntry(parts.folder, parts.name);
    m_list.appendItem(QString::number(m_store.trackCounter()) + QLatin1Char('.') + parts.name);
}

void PlaylistEditor::DeleteSelectedTrack()
{
    const int selected = m_list.selection();
    if (selected == -1)
        return;
    m_store.removeEntry(selected + 1);
    m_list.removeAllItems();
    m_store.setTrackCounter(0);
    const int remaining = m_store.entryCount();
    for (int j = 1; j <= remaining; ++j) {
        m_store.setTrackCounter(j);
        m_list.appendItem(QString::number(j) + QStringLiteral(". ") + m_store.trackNames().at(j - 1));
    }
    m_list.selectIndex(selected);
}

void PlaylistEditor::ClearPlaylist()
{
    m_list.removeAllItems();
    m_store.clear();
}
