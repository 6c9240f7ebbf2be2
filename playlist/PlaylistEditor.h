#pragma once

class FileDialog;
class ListBox;
class PlaylistStore;

// Adds, deletes and clears playlist entries, keeping the list box in step with the store.
// Touches nothing of playback.
class PlaylistEditor
{
public:
    PlaylistEditor(PlaylistStore& store, ListBox& list, FileDialog& dialog);

    void AddTrackFromDialog();
    void DeleteSelectedTrack();
    void ClearPlaylist();

private:
    PlaylistStore& m_store;
    ListBox& m_list;
    FileDialog& m_dialog;
};
