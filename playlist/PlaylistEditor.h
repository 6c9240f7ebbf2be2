#pragma once

#include <string>
#include <vector>

class FileDialog;
class ListBox;
class PlaylistStore;

// Adds, deletes and clears playlist entries, keeping the list box in step with the store.
// Touches nothing of playback.
class PlaylistEditor
{
public:
    PlaylistEditor(PlaylistStore& store, ListBox& list, FileDialog& dialog);

    // "打开": the files chosen in the dialog (one, or several at once) become entries in the dialog's order.
    void AddTrackFromDialog();
    // Appends each path as "打开" appends the one it is given, in order, without showing the dialog.
    void AddTracks(const std::vector<std::string>& paths);
    void DeleteSelectedTrack();
    void ClearPlaylist();

private:
    void appendTrack(const std::string& path);

    PlaylistStore& m_store;
    ListBox& m_list;
    FileDialog& m_dialog;
};
