#pragma once

#include <QString>

#include <memory>

struct TrackTags;

// The cover of the track that the desktop's media panel shows, as a file that the panel reads through
// `mpris:artUrl`: written under $XDG_RUNTIME_DIR (the user's own folder, which ends with the session)
// with a name of the player's own, for the owner alone, never through a link or over a file already
// there; removed when another track's cover replaces it and when the player ends. Without
// $XDG_RUNTIME_DIR nothing is written anywhere.
class MprisCoverFile
{
public:
    // Removes the covers that players of this user left behind when they could not remove their own
    // (killed, crashed): those of processes that are gone.
    MprisCoverFile();
    ~MprisCoverFile();
    MprisCoverFile(const MprisCoverFile&) = delete;
    MprisCoverFile& operator=(const MprisCoverFile&) = delete;

    // The file:// URL of the file holding the picture of tags, written when these tags are others than
    // last time (the file before removed); empty when they hold no picture or it cannot be written.
    QString urlFor(const std::shared_ptr<const TrackTags>& tags);

private:
    void remove();
    QString write(const TrackTags& tags);

    std::shared_ptr<const TrackTags> m_tags;
    QString m_path;
    QString m_url;
    int m_written = 0;
};
