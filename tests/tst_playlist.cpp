// The playlist through the Qt shell: paths typed into the real open dialog reach the store byte for byte
// and show in the list widget, the buttons and the menu reach their handlers, and the dialog keeps nothing
// for the next run. The rules of adding, deleting and clearing are tested on the core.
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

    void addThroughDialog_data();
    void addThroughDialog();
    void addThroughMenu();
    void deleteAndClearButtons();
    void dialogKeepsNothingForTheNextRun();

private:
    void addNames(const QStringList& names)
    {
        for (const QString& name : names)
            m_player->addThroughDialog(m_player->file(name));
    }

    QTemporaryDir m_home;
    std::unique_ptr<PlayerFixture> m_player;
};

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
    const QString root = m_player->musicDir.path() + "/";
    path = m_player->file(path);
    folder = root + folder;

    m_player->addThroughDialog(path);
    QCOMPARE(m_player->store.trackCounter(), 3);
    QCOMPARE(QString::fromStdString(m_player->store.trackFolders().back()), folder);
    QCOMPARE(QString::fromStdString(m_player->store.trackNames().back()), name);
    QCOMPARE(QString::fromStdString(m_player->store.fullPath(2)), path);
    QCOMPARE(m_player->listTexts().last(), "3." + name);
    QCOMPARE(m_player->list().selection(), -1);

    // A cancel afterwards adds nothing, though the dialog last held a file.
    m_player->addThroughDialog(QString());
    QCOMPARE(m_player->store.trackCounter(), 3);
    QCOMPARE(m_player->list().itemCount(), 3);
    QCOMPARE(m_player->takeCalls(), QStringList());
}

void PlaylistTest::addThroughMenu()
{
    m_player->answerDialog(m_player->file("menu.mp3"));
    m_player->window().openAction()->trigger();
    QCOMPARE(m_player->listTexts(), QStringList{"1.menu.mp3"});
}

void PlaylistTest::deleteAndClearButtons()
{
    addNames({"a.mp3", "b.mp3", "c.mp3"});
    m_player->clickItem(0);
    m_player->takeCalls();
    QTest::mouseClick(m_player->window().deleteButton(), Qt::LeftButton);
    QCOMPARE(m_player->listTexts(), (QStringList{"1. b.mp3", "2. c.mp3"}));
    QCOMPARE(m_player->list().selection(), 0);
    QVERIFY(m_player->list().item(0)->isSelected());
    QCOMPARE(m_player->takeCalls(), QStringList()); // the item selected in its place is not played

    QTest::mouseClick(m_player->window().clearButton(), Qt::LeftButton);
    QCOMPARE(m_player->list().count(), 0);
    QCOMPARE(m_player->store.entryCount(), 0);
    QCOMPARE(m_player->takeCalls(), QStringList());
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
