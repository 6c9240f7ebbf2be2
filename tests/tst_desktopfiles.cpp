// Files from the desktop on the real window: drops routed as the window system delivers them, and "打开"
// with several names typed into the dialog.
#include "PlayerFixture.h"
#include "ui/qt/FileDrop.h"

#include <QMimeData>

class DesktopFilesTest : public QObject
{
    Q_OBJECT
private slots:
    void dropAppendsInOrder_data();
    void dropAppendsInOrder();
    void dropOfNoLocalFileIsRefused();
    void dialogWithSeveralNames();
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

    QCOMPARE(p.listTexts(), QStringList({"1.first.mp3", "2.晴天 #1 100%.mp3", "3.A.MP3", "4.C.mp3",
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

QTEST_MAIN(DesktopFilesTest)
#include "tst_desktopfiles.moc"
