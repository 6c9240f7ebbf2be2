/*
 * Edits the playlist through the store and the list box together, so that list item i always shows
 * store entry i + 1. An added path is split into folder and name, numbered with the store's
 * counter and appended to both. A deletion removes the entry from the store, then rebuilds the
 * whole list from it, so the numbers stay consecutive.
 */
#include "playlist/PlaylistEditor.h"

#include "platform/FileDialog.h"
#include "platform/ListBox.h"
#include "playlist/PlaylistStore.h"

#include <string>

PlaylistEditor::PlaylistEditor(PlaylistStore& store, ListBox& list, FileDialog& dialog)
    : m_store(store), m_list(list), m_dialog(dialog)
{
}

void PlaylistEditor::AddTrackFromDialog()
{
    m_dialog.showAndWait();
    AddTracks(m_dialog.fileNames());
}

void PlaylistEditor::AddTracks(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        appendTrack(path);
}

void PlaylistEditor::appendTrack(const std::string& path)
{
    // An empty path adds no entry and leaves the counter unchanged.
    if (path.empty())
        return;
    const PlaylistStore::SplitPath parts = PlaylistStore::splitPath(path);
    // The counter rises before the append, so the first track after a clear is numbered 1.
    m_store.setTrackCounter(m_store.trackCounter() + 1);
    m_store.appendEntry(parts.folder, parts.name);
    m_list.appendItem(std::to_string(m_store.trackCounter()) + "." + parts.name);
}

void PlaylistEditor::DeleteSelectedTrack()
{
    const int selected = m_list.selection();
    if (selected == -1)
        return;
    // Item 2, the third in the list, is entry 3 of the store.
    m_store.removeEntry(selected + 1);
    m_list.removeAllItems();
    m_store.setTrackCounter(0);
    const int remaining = m_store.entryCount();
    for (int j = 1; j <= remaining; ++j) {
        // The counter ends at the number of entries left, so the next track added is numbered
        // after them.
        m_store.setTrackCounter(j);
        m_list.appendItem(std::to_string(j) + ". " + m_store.trackNames().at(size_t(j - 1)));
    }
    // The same index now holds the entry that followed the deleted one.
    m_list.selectIndex(selected);
}

void PlaylistEditor::ClearPlaylist()
{
    m_list.removeAllItems();
    m_store.clear();
}
