// Adding through the dialog, deleting and clearing: the store and the list stay in step, and playback
// is never touched.
#include "PlayerFixture.h"

class PlaylistTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Where Qt would keep the dialog's folder and history for the next run.
        QVERIFY(m_home.isValid());
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(".config")));
    }
    void init() { m_player = std::make_unique<PlayerFixture>(); }
    void cleanup() { m_player.reset(); }

    void splitPath_data();
    void splitPath();
    void addThroughDialog_data();
    void addThroughDialog();
    void addSameFileTwice();
    void addThroughMenu();
    void deleteSelected_data();
    void deleteSelected();
    void addAfterDeleteUsesFullStopForm();
    void clearThenAdd();
    void mixedSequenceKeepsInvariants();
    void dialogKeepsNothingForTheNextRun();

private:
    // Playback as the handlers left it: nothing of it may change while the playlist is edited.
    struct PlaybackState
    {
        bool sliderEnabled;
        int position;
        int maximum;
        int interval;
        bool operator==(const PlaybackState&) const = default;
    };
    PlaybackState playbackState()
    {
        return {m_player->slider().isEnabled(), m_player->slider().position(),
                m_player->slider().maximumPosition(), m_player->timer().interval()};
    }
    void addNames(const QStringList& names)
    {
        for (const QString& name : names)
            m_player->addThroughDialog(m_player->file(name));
    }

    QTemporaryDir m_home;
    std::unique_ptr<PlayerFixture> m_player;
};

void PlaylistTest::splitPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");

    QTest::newRow("folder") << "/home/u/Music/Live/song.mp3"
                            << "/home/u/Music/Live/"
                            << "song.mp3";
    QTest::newRow("root") << "/song.mp3"
                          << "/"
                          << "song.mp3";
    QTest::newRow("no separator") << "song.mp3"
                                  << ""
                                  << "song.mp3";
    QTest::newRow("spaces and full stops") << "/m/01. Intro v1.2.mp3"
                                           << "/m/"
                                           << "01. Intro v1.2.mp3";
    QTest::newRow("chinese") << "/音乐/周杰伦/晴天.mp3"
                             << "/音乐/周杰伦/"
                             << "晴天.mp3";
    QTest::newRow("backslash is part of the name") << "/m/a\\b.mp3"
                                                   << "/m/"
                                                   << "a\\b.mp3";
    QTest::newRow("double separator") << "/m//x.mp3"
                                      << "/m//"
                                      << "x.mp3";
}

void PlaylistTest::splitPath()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    const PlaylistStore::SplitPath parts = PlaylistStore::splitPath(path);
    QCOMPARE(parts.folder, folder);
    QCOMPARE(parts.name, name);
    QCOMPARE(parts.folder + parts.name, path);
}

void PlaylistTest::addThroughDialog_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");

    // Folders are below the fixture's music folder: the dialog only accepts files that exist.
    QTest::newRow("file in a folder") << "Music/Live/song.mp3"
                                      << "Music/Live/"
                                      << "song.mp3";
    QTest::newRow("file in the music folder") << "song.mp3"
                                              << ""
                                              << "song.mp3";
    QTest::newRow("name with spaces") << "music/my song.mp3"
                                      << "music/"
                                      << "my song.mp3";
    QTest::newRow("several full stops") << "music/01. Intro.v2.mp3"
                                        << "music/"
                                        << "01. Intro.v2.mp3";
    QTest::newRow("chinese") << "音乐/晴天.mp3"
                             << "音乐/"
                             << "晴天.mp3";
    QTest::newRow("backslash in the name") << "music/a\\b.mp3"
                                           << "music/"
                                           << "a\\b.mp3";
}

void PlaylistTest::addThroughDialog()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    addNames({"one.mp3", "two.mp3"});
    const PlaybackState before = playbackState();
    m_player->media.takeCalls();
    const QString root = m_player->musicDir.path() + "/";
    path = m_player->file(path);
    folder = root + folder;

    m_player->addThroughDialog(path);
    QCOMPARE(m_player->store.trackCounter(), 3);
    QCOMPARE(m_player->store.trackFolders().last(), folder);
    QCOMPARE(m_player->store.trackNames().last(), name);
    QCOMPARE(m_player->store.fullPath(2), path);
    QCOMPARE(m_player->listTexts().last(), "3." + name);
    QCOMPARE(m_player->list().selection(), -1);

    // A cancel afterwards adds nothing, though the dialog last held a file.
    m_player->addThroughDialog(QString());
    QCOMPARE(m_player->store.trackCounter(), 3);
    QCOMPARE(m_player->list().itemCount(), 3);
    QVERIFY(m_player->invariantsHold());
    QCOMPARE(m_player->media.takeCalls(), QStringList());
    QVERIFY(playbackState() == before);
}

void PlaylistTest::addSameFileTwice()
{
    m_player->addThroughDialog(m_player->file("a.mp3"));
    m_player->addThroughDialog(m_player->file("a.mp3"));
    QCOMPARE(m_player->listTexts(), (QStringList{"1.a.mp3", "2.a.mp3"}));
    QCOMPARE(m_player->store.fullPath(0), m_player->store.fullPath(1));
    QVERIFY(m_player->invariantsHold());
}

void PlaylistTest::addThroughMenu()
{
    m_player->answerDialog(m_player->file("menu.mp3"));
    m_player->window().openAction()->trigger();
    QCOMPARE(m_player->listTexts(), QStringList{"1.menu.mp3"});
}

void PlaylistTest::deleteSelected_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("selectionAfter");

    QTest::newRow("nothing selected") << -1 << QStringList{"1.a.mp3", "2.b.mp3", "3.c.mp3"} << -1;
    QTest::newRow("first") << 0 << QStringList{"1. b.mp3", "2. c.mp3"} << 0;
    QTest::newRow("middle") << 1 << QStringList{"1. a.mp3", "2. c.mp3"} << 1;
    QTest::newRow("last") << 2 << QStringList{"1. a.mp3", "2. b.mp3"} << -1;
}

void PlaylistTest::deleteSelected()
{
    QFETCH(int, selected);
    QFETCH(QStringList, texts);
    QFETCH(int, selectionAfter);
    addNames({"a.mp3", "b.mp3", "c.mp3"});
    m_player->list().selectIndex(selected);
    const PlaybackState before = playbackState();
    m_player->media.takeCalls();

    QTest::mouseClick(m_player->window().deleteButton(), Qt::LeftButton);
    QCOMPARE(m_player->listTexts(), texts);
    QCOMPARE(m_player->list().selection(), selectionAfter);
    QCOMPARE(m_player->store.trackCounter(), texts.size());
    QStringList names;
    for (const QString& text : texts)
        names << text.section('.', 1).trimmed();
    QCOMPARE(m_player->store.trackNames(), names);
    QCOMPARE(m_player->store.trackFolders(), QStringList(texts.size(), m_player->musicDir.path() + "/"));
    QVERIFY(m_player->invariantsHold());
    // The item selected in the deleted one's place is not played.
    QCOMPARE(m_player->media.takeCalls(), QStringList());
    QVERIFY(playbackState() == before);
}

void PlaylistTest::addAfterDeleteUsesFullStopForm()
{
    addNames({"a.mp3", "b.mp3"});
    m_player->list().selectIndex(0);
    QTest::mouseClick(m_player->window().deleteButton(), Qt::LeftButton);
    // Deleting the only entry left empties everything.
    QTest::mouseClick(m_player->window().deleteButton(), Qt::LeftButton);
    QCOMPARE(m_player->listTexts(), QStringList());
    QCOMPARE(m_player->list().selection(), -1);
    QCOMPARE(m_player->store.trackCounter(), 0);

    addNames({"c.mp3", "d.mp3", "e.mp3"});
    m_player->list().selectIndex(1);
    QTest::mouseClick(m_player->window().deleteButton(), Qt::LeftButton);
    addNames({"f.mp3"});
    QCOMPARE(m_player->listTexts(), (QStringList{"1. c.mp3", "2. e.mp3", "3.f.mp3"}));
    QVERIFY(m_player->invariantsHold());
}

void PlaylistTest::clearThenAdd()
{
    addNames({"a.mp3", "b.mp3", "c.mp3"});
    m_player->list().selectIndex(2);
    const PlaybackState before = playbackState();
    m_player->media.takeCalls();
    QTest::mouseClick(m_player->window().clearButton(), Qt::LeftButton);
    QCOMPARE(m_player->list().itemCount(), 0);
    QCOMPARE(m_player->list().selection(), -1);
    QVERIFY(m_player->store.trackFolders().isEmpty());
    QVERIFY(m_player->store.trackNames().isEmpty());
    QCOMPARE(m_player->store.trackCounter(), 0);
    // Clearing an empty playlist changes nothing.
    QTest::mouseClick(m_player->window().clearButton(), Qt::LeftButton);
    QCOMPARE(m_player->store.trackCounter(), 0);
    QCOMPARE(m_player->media.takeCalls(), QStringList());
    QVERIFY(playbackState() == before);

    addNames({"new.mp3"});
    QCOMPARE(m_player->listTexts(), QStringList{"1.new.mp3"});
    m_player->clickItem(0);
    QCOMPARE(m_player->media.takeCalls().value(0), "open " + m_player->musicDir.filePath("new.mp3"));
}

void PlaylistTest::mixedSequenceKeepsInvariants()
{
    const QStringList steps = {"add a", "add b", "add c", "del 1", "add d", "del 0", "del -1", "add e",
                               "del 2", "clear", "add f", "add g", "del 0", "add h", "add i"};
    for (const QString& step : steps) {
        const QStringList words = step.split(' ');
        if (words[0] == "add") {
            m_player->addThroughDialog(m_player->file(words[1] + ".mp3"));
        } else if (words[0] == "del") {
            m_player->list().selectIndex(words[1].toInt());
            QTest::mouseClick(m_player->window().deleteButton(), Qt::LeftButton);
        } else {
            QTest::mouseClick(m_player->window().clearButton(), Qt::LeftButton);
        }
        QVERIFY2(m_player->invariantsHold(), qPrintable(step));
    }
    QCOMPARE(m_player->listTexts(), (QStringList{"1. g.mp3", "2.h.mp3", "3.i.mp3"}));
    QCOMPARE(m_player->media.takeCalls(), QStringList());
}

void PlaylistTest::dialogKeepsNothingForTheNextRun()
{
    addNames({"a.mp3"});
    m_player->addThroughDialog(QString());
    m_player.reset();
    QDirIterator files(m_home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
}

QTEST_MAIN(PlaylistTest)
#include "tst_playlist.moc"
