// Run with a library named libpulse.so.0 that lacks libpulse's functions first on the library path (see
// CMakeLists.txt): where the sound server answers but libpulse cannot be used, the player says so in one line
// and plays through libout123 (ALSA), silent here but keeping time, instead of standing still.
#include "media/Mpg123MediaPlayer.h"
#include "media/PulseLibrary.h"
#include "media/PulseSoundOutput.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

class TestMediaPlayerWithoutLibpulse : public QObject
{
    Q_OBJECT

private slots:
    void playsOnWithoutLibpulse();
};

void TestMediaPlayerWithoutLibpulse::playsOnWithoutLibpulse()
{
    // A server's socket that answers, so that the player picks the sound server's output.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray socketPath = QFile::encodeName(dir.filePath("native"));
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(server >= 0);
    auto closeServer = qScopeGuard([server] { ::close(server); });
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()) + 1);
    QCOMPARE(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::listen(server, 4), 0);
    qputenv("PULSE_SERVER", "unix:" + socketPath);
    QVERIFY(PulseSoundOutput::serverIsThere());
    QVERIFY2(!PulseLibrary::get(),
             "libpulse's functions were found: the stand-in is not on the library path");

    Mpg123MediaPlayer player;
    player.open(QFile::encodeName(QStringLiteral(MUQING_FIXTURES "/cbr-440hz.mp3")).toStdString());
    QTRY_VERIFY(player.lengthIsExact());

    // The one line on standard error, caught in a file for the length of the play.
    QFile said(dir.filePath("stderr"));
    QVERIFY(said.open(QIODevice::ReadWrite));
    const int savedError = ::dup(2);
    QVERIFY(savedError >= 0);
    ::dup2(said.handle(), 2);
    player.play(-1);
    ::dup2(savedError, 2);
    ::close(savedError);
    said.seek(0);
    const QByteArray line = said.readAll();
    QVERIFY2(line.contains("without libpulse") && line.count('\n') == 1, line.constData());

    QTRY_VERIFY_WITH_TIMEOUT(player.positionMs() >= 1000, 3000);
    player.pause();
    const int paused = player.positionMs();
    QTest::qWait(300);
    QCOMPARE(player.positionMs(), paused);
    player.stop();
    QCOMPARE(player.positionMs(), 0);
}

QTEST_GUILESS_MAIN(TestMediaPlayerWithoutLibpulse)
#include "tst_mediaplayer_without_libpulse.moc"
