// Files from the desktop on the real window: drops routed as the window system delivers them, and "打开"
// with several names typed into the dialog.
#include "PlayerFixture.h"
#include "ui/qt/desktop/CommandLine.h"
#include "ui/qt/desktop/FileDrop.h"

#include <QMimeData>
#include <QSysInfo>

#include <ctime>
#include <fstream>

class DesktopFilesTest : public QObject
{
    Q_OBJECT
private slots:
    void dropAppendsInOrder_data();
    void dropAppendsInOrder();
    void dropOfNoLocalFileIsRefused();
    void dropUriNamesTheFile_data();
    void dropUriNamesTheFile();
    void skippedNameLine_data();
    void skippedNameLine();
    void dialogWithSeveralNames();
    void folderDroppedFromSlowStorage();
};

namespace {

QByteArray fileUri(const QString& path)
{
    return "file://" + QFile::encodeName(path).toPercentEncoding("/");
}

// Drags data over the window to pos and drops it there, as the window system hands a drop to the window;
// whether the window took the drag.
bool dropOn(QWidget& window, const QPoint& pos, const QByteArray& uriList)
{
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), uriList);
    QWindow* handle = window.windowHandle();
    QDragEnterEvent enter(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &enter);
    QDragMoveEvent move(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &drop);
    return drop.isAccepted();
}

// A drop's data as the window system hands it over: the bytes of the drop. (QMimeData's own setData would
// keep a URI list as QUrls, which spell a malformed URI in another way.)
class DropData : public QMimeData
{
public:
    explicit DropData(const QByteArray& uriList) : m_uriList(uriList) {}
    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType) const override
    {
        return mimeType == QLatin1String("text/uri-list") ? QVariant(m_uriList) : QVariant();
    }

private:
    QByteArray m_uriList;
};

} // namespace

void DesktopFilesTest::dropAppendsInOrder_data()
{
    QTest::addColumn<QString>("where"); // the control the files are dropped on
    QTest::addColumn<bool>("playing");
    QTest::newRow("on the list, nothing playing") << QStringLiteral("list") << false;
    QTest::newRow("on a button, nothing playing") << QStringLiteral("button") << false;
    QTest::newRow("on the background, a track playing") << QStringLiteral("background") << true;
}

void DesktopFilesTest::dropAppendsInOrder()
{
    QFETCH(QString, where);
    QFETCH(bool, playing);
    PlayerFixture p;
    FileDrop fileDrop(&p.window(), p.app->desktopFiles());
    p.addThroughDialog(p.file(QStringLiteral("first.mp3")));
    if (playing)
        p.clickItem(0);
    p.takeCalls();
    const QString chinese = p.file(QStringLiteral("晴天 #1 100%.mp3"));
    const QString odd = p.file(QStringLiteral("a\"quote\"\nline.mp3"));
    const QString b = p.file(QStringLiteral("album/b.mp3"));
    const QString a = p.file(QStringLiteral("album/A.MP3"));
    // In byte order every capital comes first: a sort that folds the case would put C.mp3 last.
    p.file(QStringLiteral("album/C.mp3"));
    p.file(QStringLiteral("album/cover.jpg"));

    QPoint pos(250, 360);
    if (where == QLatin1String("list"))
        pos = p.list().mapTo(&p.window(), p.list().rect().center());
    else if (where == QLatin1String("button"))
        pos = p.window().clearButton()->mapTo(&p.window(), QPoint(5, 5));
    const QByteArray uris = "# dropped\r\n" + fileUri(chinese) + "\r\nhttp://example.org/x.mp3\r\n" +
                            fileUri(p.musicDir.filePath(QStringLiteral("gone.mp3"))) + "\r\n" +
                            fileUri(p.musicDir.filePath(QStringLiteral("album"))) + "\r\n" +
                            "file://localhost" + fileUri(odd).mid(7) + "\r\n";
    QVERIFY(dropOn(p.window(), pos, uris));

    // Appended when the names have been looked up, away from the window's thread.
    QTRY_COMPARE(p.listTexts(), QStringList({"1.first.mp3", "2.晴天 #1 100%.mp3", "3.A.MP3", "4.C.mp3",
                                             "5.b.mp3", "6.a\"quote\"\nline.mp3"}));
    if (playing) {
        QCOMPARE(p.takeCalls(), QStringList());
        QCOMPARE(p.list().selection(), 0);
    } else {
        QCOMPARE(p.takeCalls(), QStringList({"open " + chinese, "play -1"}));
        QCOMPARE(p.list().selection(), 1);
        QCOMPARE(p.timer().interval(), 1000);
    }
}

void DesktopFilesTest::dropOfNoLocalFileIsRefused()
{
    PlayerFixture p;
    FileDrop fileDrop(&p.window(), p.app->desktopFiles());
    QVERIFY(!dropOn(p.window(), QPoint(100, 200), "http://example.org/a.mp3\r\n"));
    QVERIFY(!dropOn(p.window(), QPoint(100, 200), ""));
    QCOMPARE(p.list().itemCount(), 0);
    QCOMPARE(p.takeCalls(), QStringList());
}

void DesktopFilesTest::dropUriNamesTheFile_data()
{
    QTest::addColumn<QByteArray>("uri");
    QTest::addColumn<QByteArrayList>("names"); // what the drop names: the URI's file, or nothing
    const QByteArrayList none;
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    QTest::newRow("no host") << QByteArray("file:///music/a.mp3") << QByteArrayList{"/music/a.mp3"};
    QTest::newRow("localhost") << QByteArray("file://localhost/music/a.mp3")
                               << QByteArrayList{"/music/a.mp3"};
    QTest::newRow("this machine's name")
        << "file://" + host + "/music/a.mp3" << QByteArrayList{"/music/a.mp3"};
    QTest::newRow("this machine's name in capitals")
        << "FILE://" + host.toUpper() + "/music/a.mp3" << QByteArrayList{"/music/a.mp3"};
    QTest::newRow("no authority") << QByteArray("file:/music/a.mp3") << QByteArrayList{"/music/a.mp3"};
    QTest::newRow("a query") << QByteArray("file:///music/a.mp3?x=1") << QByteArrayList{"/music/a.mp3"};
    QTest::newRow("a query and a fragment")
        << QByteArray("file:///music/a.mp3?x=1#frag") << QByteArrayList{"/music/a.mp3"};
    QTest::newRow("a fragment holding a '?'") << QByteArray("file:///a.mp3#f?x") << QByteArrayList{"/a.mp3"};
    QTest::newRow("'?', '#' and '%' of the name, escaped")
        << QByteArray("file:///m/a%3F1%23%25.mp3") << QByteArrayList{"/m/a?1#%.mp3"};
    QTest::newRow("bytes that are no UTF-8")
        << QByteArray("file:///m/b%FF%C3.mp3") << QByteArrayList{"/m/b\xff\xc3.mp3"};
    QTest::newRow("another host") << QByteArray("file://elsewhere/music/a.mp3") << none;
    QTest::newRow("this machine's name as a prefix") << "file://" + host + "x/music/a.mp3" << none;
    QTest::newRow("another scheme") << QByteArray("http://localhost/music/a.mp3") << none;
    QTest::newRow("a relative path") << QByteArray("file:a.mp3") << none;
    QTest::newRow("a host and no path") << QByteArray("file://localhost") << none;
    QTest::newRow("a NUL that would cut the name short") << QByteArray("file:///m/a.mp3%00.txt") << none;
    QTest::newRow("a malformed escape") << QByteArray("file:///m/a%zz.mp3") << none;
    QTest::newRow("an escape cut short") << QByteArray("file:///m/a.mp3%4") << none;
}

void DesktopFilesTest::dropUriNamesTheFile()
{
    QFETCH(QByteArray, uri);
    QFETCH(QByteArrayList, names);
    const DropData data(uri + "\r\n");
    QByteArrayList found;
    for (const std::string& name : FileDrop::localFiles(data))
        found << QByteArray::fromStdString(name);
    QCOMPARE(found, names);
}

void DesktopFilesTest::skippedNameLine_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("shown"); // the name as the line spells it
    QTest::newRow("plain, Chinese") << QByteArray("/m/晴天 1.mp3") << QByteArray("/m/晴天 1.mp3");
    QTest::newRow("C0: a new line, an escape, a tab")
        << QByteArray("a\nb\x1b[2Jc\td") << QByteArray("a\\x0ab\\x1b[2Jc\\x09d");
    QTest::newRow("DEL") << QByteArray("a\x7f") << QByteArray("a\\x7f");
    QTest::newRow("C1: CSI and OSC in UTF-8") << QByteArray("a\xc2\x9b"
                                                            "2Jb\xc2\x9d"
                                                            "0;t")
                                              << QByteArray("a\\xc2\\x9b"
                                                            "2Jb\\xc2\\x9d"
                                                            "0;t");
    QTest::newRow("C1 as a byte of its own") << QByteArray("a\x9b"
                                                           "2J")
                                             << QByteArray("a\\x9b"
                                                           "2J");
    QTest::newRow("bytes that are no UTF-8")
        << QByteArray("\xff\xe6\x99.mp3") << QByteArray("\\xff\\xe6\\x99.mp3");
    QTest::newRow("right-to-left override and pop")
        << QByteArray("a\u202egpm.exe\u202c") << QByteArray("a\\xe2\\x80\\xaegpm.exe\\xe2\\x80\\xac");
    QTest::newRow("left-to-right embedding, first strong isolate")
        << QByteArray("\u202ax\u2068y") << QByteArray("\\xe2\\x80\\xaax\\xe2\\x81\\xa8y");
    QTest::newRow("U+00A0 and U+2030 show as they are")
        << QByteArray("a\u00a0\u2030") << QByteArray("a\u00a0\u2030");
}

void DesktopFilesTest::skippedNameLine()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, shown);
    QCOMPARE(QByteArray::fromStdString(CommandLine::skippedLine(name.toStdString())),
             "muqing-player: not a readable file or folder, skipped: " + shown + "\n");
}

void DesktopFilesTest::dialogWithSeveralNames()
{
    PlayerFixture p;
    const QString b = p.file(QStringLiteral("b.mp3"));
    const QString chinese = p.file(QStringLiteral("歌 1.mp3"));
    const QString a = p.file(QStringLiteral("a.mp3"));
    p.addThroughDialog(QStringLiteral("\"%1\" \"%2\" \"%3\"").arg(b, chinese, a));
    QCOMPARE(p.listTexts(), QStringList({"1.b.mp3", "2.歌 1.mp3", "3.a.mp3"}));
    QCOMPARE(QString::fromStdString(p.store.fullPath(2)), a);
    QCOMPARE(p.list().selection(), -1);
    QCOMPARE(p.takeCalls(), QStringList());
}

namespace {

double monotonicSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The window thread's longest stay away from its event loop between from and to, as tests/slowread wrote it
// down in the file MUQING_SLOWREAD_ANSWERS: {wall clock, not counting the waits for a CPU} in ms.
QPair<double, double> longestAway(const char* answers, double from, double to)
{
    QPair<double, double> longest{0, 0};
    std::ifstream file(answers);
    std::string word;
    double start = 0, end = 0, wall = 0, own = 0;
    while (file >> word >> start >> end >> wall >> own) {
        if (end >= from && start <= to)
            longest = {qMax(longest.first, wall), qMax(longest.second, own)};
    }
    return longest;
}

} // namespace

// With tests/slowread preloaded, every look-up of a name in the slow folder waits: a folder dropped from
// there takes seconds to list, and meanwhile the window's thread keeps answering.
void DesktopFilesTest::folderDroppedFromSlowStorage()
{
    const QByteArray slowFolder = qgetenv("MUQING_SLOWREAD_DIR");
    const char* answers = std::getenv("MUQING_SLOWREAD_ANSWERS");
    const int lookupMs = qEnvironmentVariableIntValue("MUQING_SLOWREAD_LOOKUP_MS");
    if (slowFolder.isEmpty() || !answers || lookupMs <= 0)
        QSKIP("runs in tst_desktopfiles_slow_storage: needs tests/slowread preloaded, with look-ups slowed and the "
              "answers written down");
    PlayerFixture p;
    FileDrop fileDrop(&p.window(), p.app->desktopFiles());
    const QString album = QString::fromLocal8Bit(slowFolder) + QStringLiteral("/album");
    QDir(album).removeRecursively();
    QDir().mkpath(album);
    const int files = 8;
    for (int i = 0; i < files; ++i)
        QFile(album + QStringLiteral("/%1.mp3").arg(i)).open(QIODevice::WriteOnly);
    // Back to the loop first: making the files (slowed too) is no part of the drop.
    QEventLoop settle;
    QTimer::singleShot(50, &settle, &QEventLoop::quit);
    settle.exec();

    const double dropped = monotonicSeconds();
    QVERIFY(dropOn(p.window(), QPoint(250, 360), fileUri(album) + "\r\n"));
    // The window's own loop, as the program runs it, until the files are listed.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (p.list().itemCount() == files || monotonicSeconds() - dropped > 30)
            loop.quit();
    });
    check.start(20);
    loop.exec();
    const double listed = monotonicSeconds();
    QCOMPARE(p.list().itemCount(), files);
    QCOMPARE(p.takeCalls().value(0), QStringLiteral("open ") + album + QStringLiteral("/0.mp3"));
    // Each file was looked at (at least once) at the slowed pace: the folder took that long to come.
    QVERIFY2(listed - dropped >= files * lookupMs / 1000.0, qPrintable(QString::number(listed - dropped)));
    const QPair<double, double> away = longestAway(answers, dropped, listed);
    qInfo(
        "folder listed %.2f s after the drop; the window's thread away from its loop %.1f ms at the longest "
        "(%.1f ms with its waits for a CPU)",
        listed - dropped, away.second, away.first);
    QVERIFY2(away.second <= 50, qPrintable(QString::number(away.second)));
}

QTEST_MAIN(DesktopFilesTest)
#include "tst_desktopfiles.moc"
