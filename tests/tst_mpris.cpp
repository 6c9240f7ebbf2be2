// What the MPRIS adaptor makes of its callers' arguments and what it tells them, on the whole player with a
// recording media player (no bus: its methods are called as the bus would call them).
#include "PlayerFixture.h"
#include "platform/TrackTags.h"
#include "ui/qt/desktop/MprisPlayer.h"

#include <QDBusObjectPath>
#include <QSysInfo>

#include <climits>
#include <cstdio>
#include <limits>

class TestMpris : public QObject
{
    Q_OBJECT

private slots:
    void metadataNamesTheLoadedFileByItsBytes();
    void metadataCarriesTheTagsAndTheCoverAsAFileOfItsOwn();
    void coverIsWrittenNowhereWithoutARuntimeFolder();
    void seeksAreHeldToTheTrackAndMadeOnlyWhileTheSliderMoves();
    void openUriTakesOnlyALocalFilesUri_data();
    void openUriTakesOnlyALocalFilesUri();
    void openUriNamesAFileByItsBytes();
    void openUriOfAPlaylistOpensItsEntries();
    void volumeIsHeldWithinItsRange_data();
    void volumeIsHeldWithinItsRange();
};

namespace {

constexpr qlonglong Second = 1'000'000;

struct MprisFixture : PlayerFixture
{
    QObject service;
    MprisPlayer mpris{&service, *app};

    // The plays the media player was asked for since the last look.
    QStringList plays() { return takeCalls().filter(QStringLiteral("play ")); }

    void addAndPlay(const std::vector<std::string>& paths, int row, int length)
    {
        app->playlist().AddTracks(paths);
        media.m_length = length;
        clickItem(row);
        takeCalls();
    }
};

} // namespace

void TestMpris::metadataNamesTheLoadedFileByItsBytes()
{
    MprisFixture f;
    QCOMPARE(f.mpris.metadata().value("mpris:trackid").value<QDBusObjectPath>().path(),
             QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    QCOMPARE(f.mpris.metadata().size(), 1);

    // A name that is not UTF-8 (a byte 0xFF), with a space and a '#' that a URL would read otherwise.
    f.addAndPlay({"/music/a.mp3", "/music/b \xff#1.mp3"}, 1, 42);
    const QVariantMap data = f.mpris.metadata();
    QCOMPARE(data.value("xesam:url").toString(), QStringLiteral("file:///music/b%20%FF%231.mp3"));
    QCOMPARE(data.value("xesam:title").toString(), QString::fromUtf8("b \xff#1.mp3"));
    QCOMPARE(data.value("mpris:length").toLongLong(), 42 * Second);
    const QString first = data.value("mpris:trackid").value<QDBusObjectPath>().path();
    QVERIFY(!first.isEmpty());

    // The same item again is another load, with an id of its own.
    f.clickItem(1);
    QVERIFY(f.mpris.metadata().value("mpris:trackid").value<QDBusObjectPath>().path() != first);
    QCOMPARE(f.mpris.playbackStatus(), QStringLiteral("Playing"));
}

namespace {

// Sets the runtime folder (nullptr: none) for as long as it lives.
struct RuntimeFolder
{
    explicit RuntimeFolder(const QString* path)
        : old(qgetenv("XDG_RUNTIME_DIR")), wasSet(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
    {
        if (path)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(*path));
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    ~RuntimeFolder()
    {
        if (wasSet)
            qputenv("XDG_RUNTIME_DIR", old);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    const QByteArray old;
    const bool wasSet;
};

TrackTags chineseTags()
{
    TrackTags tags;
    tags.title = "七里香";
    tags.artist = "周杰伦";
    tags.album = "七里香";
    tags.albumArtist = "周杰伦";
    tags.genre = "Mandopop";
    tags.date = "2004-08-03";
    tags.trackNumber = 1;
    tags.discNumber = 2;
    tags.picture = std::string("\x89PNG\r\n\x1a\n\0picture", 17);
    tags.pictureMimeType = "image/png";
    return tags;
}

} // namespace

void TestMpris::metadataCarriesTheTagsAndTheCoverAsAFileOfItsOwn()
{
    QTemporaryDir runtime;
    const QString runtimePath = runtime.path();
    const RuntimeFolder runtimeFolder(&runtimePath);
    const QDir folder(runtime.path());
    const TrackTags tags = chineseTags();
    // A cover left behind by a player that is gone (a number above any process id) is removed; one of a
    // player that runs stays.
    const QString leftOver = folder.filePath(QStringLiteral("muqing-player-999999999-cover-1.jpg"));
    const QString running = folder.filePath(QStringLiteral("muqing-player-1-cover-1.jpg"));
    QVERIFY(QFile(leftOver).open(QIODevice::WriteOnly) && QFile(running).open(QIODevice::WriteOnly));
    QString cover;
    {
        MprisFixture f;
        QVERIFY(!QFile::exists(leftOver));
        QVERIFY(QFile::remove(running));
        f.media.m_tags = std::make_shared<const TrackTags>(tags);
        f.addAndPlay({"/music/a.mp3", "/music/b.mp3"}, 0, 42);
        QVariantMap data = f.mpris.metadata();
        QCOMPARE(data.value("xesam:title").toString(), QStringLiteral("七里香"));
        QCOMPARE(data.value("xesam:artist").toStringList(), QStringList{QStringLiteral("周杰伦")});
        QCOMPARE(data.value("xesam:album").toString(), QStringLiteral("七里香"));
        QCOMPARE(data.value("xesam:albumArtist").toStringList(), QStringList{QStringLiteral("周杰伦")});
        QCOMPARE(data.value("xesam:genre").toStringList(), QStringList{QStringLiteral("Mandopop")});
        QCOMPARE(data.value("xesam:contentCreated").toString(), QStringLiteral("2004-08-03"));
        QCOMPARE(data.value("xesam:trackNumber").toInt(), 1);
        QCOMPARE(data.value("xesam:discNumber").toInt(), 2);
        QCOMPARE(data.value("xesam:url").toString(), QStringLiteral("file:///music/a.mp3"));

        // The cover: a file of the player's own in the runtime folder, for its owner alone.
        const QUrl artUrl(data.value("mpris:artUrl").toString());
        QVERIFY(artUrl.isLocalFile());
        cover = artUrl.toLocalFile();
        QCOMPARE(QFileInfo(cover).absolutePath(), runtime.path());
        QVERIFY(QFileInfo(cover).fileName().startsWith(QStringLiteral("muqing-player-")));
        QFile file(cover);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(tags.picture.data(), qsizetype(tags.picture.size())));
        QCOMPARE(file.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(folder.entryList(QDir::Files).size(), 1);
        // Asked again for the same track: the same file.
        QCOMPARE(f.mpris.metadata().value("mpris:artUrl").toString(), artUrl.toString());

        // Another track, whose tags are not read yet: named by its file, and the cover before is gone.
        f.media.m_tags = nullptr;
        f.clickItem(1);
        data = f.mpris.metadata();
        QCOMPARE(data.value("xesam:title").toString(), QStringLiteral("b.mp3"));
        QVERIFY(!data.contains("mpris:artUrl") && !data.contains("xesam:artist"));
        QVERIFY(!QFile::exists(cover));

        // Its tags arrive while it plays: the panel has them after the next tick.
        f.media.finishReadingTags(tags);
        QCOMPARE(f.mpris.metadata().value("xesam:title").toString(), QStringLiteral("b.mp3"));
        f.timer().tick.raise();
        data = f.mpris.metadata();
        QCOMPARE(data.value("xesam:title").toString(), QStringLiteral("七里香"));
        cover = QUrl(data.value("mpris:artUrl").toString()).toLocalFile();
        QVERIFY(QFile::exists(cover));
        QCOMPARE(folder.entryList(QDir::Files).size(), 1);
    }
    // The player's end removes it.
    QVERIFY(!QFile::exists(cover));
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestMpris::coverIsWrittenNowhereWithoutARuntimeFolder()
{
    const RuntimeFolder noRuntimeFolder(nullptr);
    MprisFixture f;
    f.media.m_tags = std::make_shared<const TrackTags>(chineseTags());
    f.addAndPlay({"/music/a.mp3"}, 0, 42);
    const QVariantMap data = f.mpris.metadata();
    QCOMPARE(data.value("xesam:title").toString(), QStringLiteral("七里香"));
    QVERIFY(!data.contains("mpris:artUrl"));
}

void TestMpris::seeksAreHeldToTheTrackAndMadeOnlyWhileTheSliderMoves()
{
    MprisFixture f;
    f.addAndPlay({"/music/a.mp3"}, 0, 100);
    const QDBusObjectPath id = f.mpris.metadata().value("mpris:trackid").value<QDBusObjectPath>();
    QSignalSpy seeked(&f.mpris, &MprisPlayer::Seeked);

    // Another track's id, a place before the start or past the end: ignored.
    f.mpris.SetPosition(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack")),
                        5 * Second);
    f.mpris.SetPosition(id, -1);
    f.mpris.SetPosition(id, 101 * Second);
    f.mpris.SetPosition(id, LLONG_MAX);
    QCOMPARE(f.plays(), QStringList());
    QCOMPARE(seeked.count(), 0);

    f.mpris.SetPosition(id, 9 * Second + 999'999);
    QCOMPARE(f.plays(), QStringList({"play 9000"}));
    QCOMPARE(f.slider().position(), 9);
    QCOMPARE(seeked.count(), 1);

    // Offsets at the ends of their range are held to the slider's, without overflow.
    f.media.m_position = 9000;
    f.mpris.Seek(LLONG_MAX);
    QCOMPARE(f.slider().position(), 100);
    f.mpris.Seek(LLONG_MIN);
    QCOMPARE(f.slider().position(), 1);

    // Paused or stopped, the user cannot move the slider, and a panel cannot seek either.
    for (const char* state : {"paused", "stopped"}) {
        if (QByteArray(state) == "paused")
            f.mpris.Pause();
        else
            f.mpris.Stop();
        QCOMPARE(f.mpris.canSeek(), false);
        f.takeCalls();
        seeked.clear();
        f.mpris.SetPosition(id, 30 * Second);
        f.mpris.Seek(5 * Second);
        QCOMPARE(f.plays(), QStringList());
        QCOMPARE(seeked.count(), 0);
    }
}

void TestMpris::openUriTakesOnlyALocalFilesUri_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("opens");
    QTest::newRow("file URI") << "file://%1" << true;
    QTest::newRow("file URI on localhost") << "file://localhost%1" << true;
    QTest::newRow("file URI on this machine") << "file://" + QSysInfo::machineHostName() + "%1" << true;
    QTest::newRow("a query and a fragment") << "file://%1?x=1#frag" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("a bare path") << "%1" << false;
    QTest::newRow("another scheme") << "http://localhost%1" << false;
    QTest::newRow("another host") << "file://elsewhere%1" << false;
    QTest::newRow("a NUL that would cut the path short") << "file://%1%00.txt" << false;
    QTest::newRow("a relative file URI") << "file:song.mp3" << false;
}

void TestMpris::openUriTakesOnlyALocalFilesUri()
{
    QFETCH(QString, uri);
    QFETCH(bool, opens);
    MprisFixture f;
    const QString path = f.file(QStringLiteral("木青 #1.mp3"));
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
    f.mpris.OpenUri(uri.contains("%1") ? uri.arg(encoded) : uri);
    if (opens) {
        // Appended once looked up, away from the window's thread.
        QTRY_COMPARE(f.listTexts(), QStringList({QStringLiteral("1.木青 #1.mp3")}));
        QCOMPARE(f.takeCalls().value(0), "open " + path);
        QCOMPARE(f.mpris.playbackStatus(), QStringLiteral("Playing"));
    } else {
        QCOMPARE(f.app->desktopFiles().lookingUp(), 0);
        QCOMPARE(f.listTexts(), QStringList());
        QCOMPARE(f.takeCalls(), QStringList());
    }
}

void TestMpris::openUriNamesAFileByItsBytes()
{
    MprisFixture f;
    // A name that is not UTF-8: the URI percent-encodes its bytes, and the file is found by them.
    const QByteArray path = QFile::encodeName(f.musicDir.path()) + "/b \xff.mp3";
    FILE* created = std::fopen(path.constData(), "w");
    QVERIFY(created);
    std::fclose(created);
    f.mpris.OpenUri(QString::fromLatin1("file://" + path.toPercentEncoding("/")));
    QTRY_COMPARE(f.listTexts().size(), 1);
    QCOMPARE(f.takeCalls().value(0), QString::fromLatin1("open ") + QString::fromUtf8(path));
    QCOMPARE(QByteArray::fromStdString(f.app->transport().loadedTrack().path), path);
    QCOMPARE(f.mpris.metadata().value("xesam:url").toString(),
             QString::fromLatin1("file://" + path.toPercentEncoding("/")));
}

void TestMpris::openUriOfAPlaylistOpensItsEntries()
{
    MprisFixture f;
    const QString first = f.file(QStringLiteral("晴天.mp3"));
    f.file(QStringLiteral("b.mp3"));
    QFile playlist(f.musicDir.filePath(QStringLiteral("list #1.m3u")));
    QVERIFY(playlist.open(QIODevice::WriteOnly));
    // GBK, as a Chinese Windows writes it.
    playlist.write("#EXTM3U\r\n\xC7\xE7\xCC\xEC.mp3\r\nb.mp3\r\n");
    playlist.close();
    f.mpris.OpenUri(
        QString::fromLatin1("file://" + QFile::encodeName(playlist.fileName()).toPercentEncoding("/")));
    QTRY_COMPARE(f.listTexts(), QStringList({QStringLiteral("1.晴天.mp3"), QStringLiteral("2.b.mp3")}));
    QCOMPARE(f.takeCalls().value(0), "open " + first);
    QCOMPARE(f.mpris.playbackStatus(), QStringLiteral("Playing"));
}

QTEST_MAIN(TestMpris)
#include "tst_mpris.moc"

void TestMpris::volumeIsHeldWithinItsRange_data()
{
    QTest::addColumn<double>("asked");
    QTest::addColumn<QStringList>("set");
    QTest::newRow("within") << 0.25 << QStringList{"volume 0.250000"};
    QTest::newRow("below") << -0.5 << QStringList{"volume 0.000000"};
    QTest::newRow("above") << 1.7 << QStringList{"volume 1.000000"};
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << QStringList{"volume 1.000000"};
    QTest::newRow("no number") << std::numeric_limits<double>::quiet_NaN() << QStringList{};
}

// A panel's volume reaches the media player held within 0 to 1; one that is no number changes nothing.
void TestMpris::volumeIsHeldWithinItsRange()
{
    QFETCH(double, asked);
    QFETCH(QStringList, set);
    MprisFixture f;
    f.addAndPlay({"/music/a.mp3"}, 0, 100);
    f.mpris.setVolume(asked);
    QCOMPARE(f.takeCalls().filter(QStringLiteral("volume ")), set);
}
