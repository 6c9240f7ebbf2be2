// The playlist at scale, on the real window (offscreen): 10,000 entries added by "打开"'s own handler
// (PlaylistEditor::AddTrackFromDialog, with a dialog that answers without showing itself), then the first
// entry deleted with PlaylistEditor::DeleteSelectedTrack (the whole list renumbered) and the list cleared
// with PlaylistEditor::ClearPlaylist. Each handler is timed alone and together with the event processing
// that follows it (layout and repaint of the list), median of the runs. Beside them, on a window of its own
// with the whole core behind it: 1,000 real files handed over at once as the command line (or a drop) hands
// them over (DesktopFiles::OpenFiles: each name checked on the file system away from the window, appended
// when the window's loop gets the result, the first played), with
// a media player that loads nothing, so that reading lengths is left out.
//
//   bench-playlist [entries] [runs]
//
// Prints key value lines: add_all_ms, delete_ms, delete_paint_ms, clear_ms, clear_paint_ms, handover_ms.
#include "app/PlayerApp.h"
#include "platform/FileDialog.h"
#include "platform/MediaPlayer.h"
#include "playlist/PlaylistEditor.h"
#include "playlist/PlaylistStore.h"
#include "ui/qt/window/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double ms(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

void settle()
{
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

// A dialog whose user picks the next of a list of paths at once.
class AnsweringDialog : public FileDialog
{
public:
    std::string filter() const override { return {}; }
    void setFilter(const std::string&) override {}
    void showAndWait() override { m_fileNames = {next}; }
    std::vector<std::string> fileNames() const override { return m_fileNames; }

    std::string next;

private:
    std::vector<std::string> m_fileNames;
};

// Loads nothing and answers at once: the hand-over is measured without reading a file's length.
class SilentMediaPlayer : public MediaPlayer
{
public:
    void open(const std::string&) override {}
    void setNextTrack(const std::string&) override {}
    int lengthSeconds() const override { return 0; }
    bool lengthIsExact() const override { return true; }
    void play(int64_t) override {}
    int positionMs() const override { return 0; }
    void stop() override {}
    bool endHeard() const override { return false; }
    void setEndHandler(std::function<void()>) override {}
    void abandonLengthMeasurement() override {}
    void pause() override {}
    std::shared_ptr<const TrackTags> tags() const override { return nullptr; }
    double volume() const override { return 1.0; }
    void setVolume(double) override {}
};

constexpr int HandedOverFiles = 1000;

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int entries = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    PlaylistStore store;
    MainWindow window;
    QtListBox& list = window.playlistBox();
    AnsweringDialog dialog;
    PlaylistEditor editor(store, list, dialog);
    window.show();
    settle();

    std::vector<double> addAll, del, delPaint, clear, clearPaint;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < entries; ++i) {
            dialog.next =
                "/home/user/音乐/专辑 " + std::to_string(i / 12) + "/第" + std::to_string(i) + "首 歌名.mp3";
            editor.AddTrackFromDialog();
        }
        settle();
        addAll.push_back(ms(t));

        list.selectIndex(0);
        settle();
        t.start();
        editor.DeleteSelectedTrack();
        del.push_back(ms(t));
        settle();
        delPaint.push_back(ms(t));
        if (list.itemCount() != entries - 1 || store.entryCount() != entries - 1 ||
            !list.item(0)->text().startsWith(QStringLiteral("1. ")) || list.selection() != 0) {
            std::fprintf(stderr, "bench-playlist: the deletion did not leave %d renumbered entries\n",
                         entries - 1);
            return 1;
        }

        t.start();
        editor.ClearPlaylist();
        clear.push_back(ms(t));
        settle();
        clearPaint.push_back(ms(t));
        if (list.itemCount() != 0 || store.entryCount() != 0) {
            std::fprintf(stderr, "bench-playlist: the list was not cleared\n");
            return 1;
        }
    }
    // The hand-over, on a second window with the core behind it.
    QTemporaryDir folder;
    std::vector<std::string> names;
    for (int i = 0; i < HandedOverFiles; ++i) {
        const QString path = folder.filePath(QStringLiteral("专辑 %1/第%2首 歌名.mp3").arg(i / 12).arg(i));
        QDir().mkpath(QFileInfo(path).path());
        QFile(path).open(QIODevice::WriteOnly);
        names.push_back(QFile::encodeName(path).toStdString());
    }
    PlaylistStore handedStore;
    SilentMediaPlayer silent;
    MainWindow handedWindow;
    PlayerApp player(handedWindow, handedStore, silent);
    handedWindow.show();
    settle();
    std::vector<double> handover;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        player.desktopFiles().OpenFiles(names);
        // Looked up on a thread of the core's; appended when the window's loop gets the result.
        while (player.desktopFiles().lookingUp() > 0)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        settle();
        handover.push_back(ms(t));
        if (handedWindow.playlistBox().itemCount() != HandedOverFiles ||
            handedWindow.playlistBox().selection() != 0) {
            std::fprintf(stderr, "bench-playlist: the hand-over did not list %d files\n", HandedOverFiles);
            return 1;
        }
        player.playlist().ClearPlaylist();
        handedWindow.progressTimer().setInterval(0);
        settle();
    }

    std::printf("entries %d\nadd_all_ms %.2f\ndelete_ms %.2f\ndelete_paint_ms %.2f\nclear_ms %.2f\n"
                "clear_paint_ms %.2f\nhandover_ms %.2f\n",
                entries, median(addAll), median(del), median(delPaint), median(clear), median(clearPaint),
                median(handover));
    return 0;
}
