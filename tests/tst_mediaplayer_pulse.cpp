#include "EndsWithin.h"
#include "media/Mpg123MediaPlayer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <numbers>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr int kRate = 44100;
constexpr int kFrameBytes = 4;                               // s16le stereo, as parec records it
constexpr qsizetype kWindowBytes = kRate / 20 * kFrameBytes; // 50 ms

QString fixture(const char* name)
{
    return QStringLiteral(MUQING_FIXTURES "/") + QLatin1String(name);
}

const qint16* samples(const QByteArray& pcm, qsizetype offset)
{
    return reinterpret_cast<const qint16*>(pcm.constData() + offset);
}

// Share of the left channel's energy in [offset, offset + kWindowBytes) that lies at the frequency
// (Goertzel filter), and the window's RMS level.
double toneShare(const QByteArray& pcm, qsizetype offset, double frequency, double* rms)
{
    const int n = int(kWindowBytes / kFrameBytes);
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / kRate);
    double s1 = 0;
    double s2 = 0;
    double energy = 0;
    for (int i = 0; i < n; ++i) {
        const double x = samples(pcm, offset)[2 * i];
        energy += x * x;
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    *rms = std::sqrt(energy / n);
    if (energy <= 0)
        return 0;
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2 * power / (n * energy); // 1.0 for a pure tone at the frequency
}

bool windowHasTone(const QByteArray& pcm, qsizetype offset, double frequency)
{
    double rms = 0;
    return toneShare(pcm, offset, frequency, &rms) > 0.8 && rms > 1000;
}

bool windowIsSilent(const QByteArray& pcm, qsizetype offset)
{
    for (int i = 0; i < kWindowBytes / 2; ++i)
        if (std::abs(samples(pcm, offset)[i]) > 8)
            return false;
    return true;
}

qsizetype alignedDown(qsizetype bytes)
{
    return bytes - bytes % kFrameBytes;
}

// Threads of this process: the player's worker and the sound client's among them while they live.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}


} // namespace

// The player's default drivers against a real sound server: a PulseAudio null sink that the test starts,
// whose monitor parec records.
class TestMediaPlayerPulse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void soundsTheToneAndFallsSilentOnStop();
    void stoppedServerHoldsUpNoCall();

private:
    bool startServer();
    void record();
    // First 50 ms window at or after offset that holds the tone, or -1.
    qsizetype findTone(qsizetype offset, double frequency) const;

    QTemporaryDir m_dir;
    QString m_socket;
    QProcess m_server;
    QProcess m_recorder;
    QByteArray m_recording;
};

void TestMediaPlayerPulse::initTestCase()
{
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty() ||
        QStandardPaths::findExecutable("parec").isEmpty())
        QSKIP("pulseaudio or parec is not installed (Debian packages pulseaudio, pulseaudio-utils)");
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_socket = m_dir.filePath("native");
    // The player's client finds the server here; no autospawn when it is not there yet.
    QFile config(m_dir.filePath("client.conf"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("autospawn = no\n");
    config.close();
    qputenv("PULSE_SERVER", QFile::encodeName("unix:" + m_socket));
    qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(config.fileName()));
}

void TestMediaPlayerPulse::cleanupTestCase()
{
    if (m_server.state() != QProcess::NotRunning)
        ::kill(pid_t(m_server.processId()), SIGCONT);
    for (QProcess* process : {&m_recorder, &m_server}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
}

bool TestMediaPlayerPulse::startServer()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Everything the server keeps (cookie, runtime files) stays in the test's own folder.
    environment.insert("XDG_RUNTIME_DIR", m_dir.path());
    environment.insert("HOME", m_dir.path());
    environment.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
    m_server.setProcessEnvironment(environment);
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.start("pulseaudio",
                   {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=false", "--disable-shm",
                    "--log-level=error", "-L", "module-null-sink sink_name=nullsink", "-L",
                    "module-native-protocol-unix auth-anonymous=1 socket=" + m_socket});
    if (!m_server.waitForStarted(5000))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(m_socket) && clock.elapsed() < 10000 && m_server.state() == QProcess::Running)
        QTest::qWait(20);
    if (!QFile::exists(m_socket))
        return false;

    m_recorder.setProcessEnvironment(environment);
    m_recorder.start("parec", {"-d", "nullsink.monitor", "--raw", "--format=s16le", "--rate=44100",
                               "--channels=2", "--latency-msec=20"});
    return m_recorder.waitForStarted(5000);
}

void TestMediaPlayerPulse::record()
{
    // Also what is still in the pipe, not only what the event loop has read from it.
    m_recorder.waitForReadyRead(0);
    m_recording += m_recorder.readAllStandardOutput();
}

qsizetype TestMediaPlayerPulse::findTone(qsizetype offset, double frequency) const
{
    for (qsizetype at = alignedDown(offset); at + kWindowBytes <= m_recording.size(); at += kWindowBytes)
        if (windowHasTone(m_recording, at, frequency))
            return at;
    return -1;
}

void TestMediaPlayerPulse::soundsTheToneAndFallsSilentOnStop()
{
    const int threadsBefore = threadCount();
    // The default drivers, "pulse,alsa".
    auto owner = std::make_shared<std::unique_ptr<Mpg123MediaPlayer>>(std::make_unique<Mpg123MediaPlayer>());
    Mpg123MediaPlayer& player = **owner;
    player.open(QFile::encodeName(fixture("cbr-440hz.mp3")).toStdString());
    QTRY_VERIFY(player.lengthIsExact());
    QCOMPARE(player.lengthSeconds(), 5);

    // No server yet: the track plays silently and keeps time.
    player.play(-1);
    QTRY_VERIFY(player.positionMs() > 200);
    player.stop();
    QCOMPARE(player.positionMs(), 0);

    QVERIFY2(startServer(), "the PulseAudio null sink did not start");
    QTRY_VERIFY_WITH_TIMEOUT((record(), m_recording.size() > kWindowBytes), 10000);
    const qsizetype beforePlay = m_recording.size();

    // The next play finds the server.
    player.play(-1);
    qsizetype tone = -1;
    QTRY_VERIFY_WITH_TIMEOUT((record(), (tone = findTone(beforePlay, 440)) >= 0), 10000);
    QVERIFY2(findTone(beforePlay, 660) < 0, "a frequency that the file does not hold");
    QVERIFY2(player.positionMs() < 4000, "the tone came too late to stop it in the middle");

    // The device is written a block at a time; the position still moves with the sound in between.
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    const int firstPosition = player.positionMs();
    qint64 worstDrift = 0;
    while (sinceFirst.elapsed() < 800) {
        const int position = player.positionMs();
        worstDrift = std::max(worstDrift, std::abs(position - firstPosition - sinceFirst.elapsed()));
        record(); // keeps the recorder's pipe from filling up
        std::this_thread::sleep_for(3ms);
    }
    qInfo("the position kept within %lld ms of the clock while playing", worstDrift);
    QVERIFY2(worstDrift <= 40, qPrintable(QStringLiteral("the position strayed %1 ms").arg(worstDrift)));

    record();
    player.stop();
    const qsizetype atStop = m_recording.size();
    QCOMPARE(player.positionMs(), 0);
    QTest::qWait(500); // what the device already held may still sound
    record();
    const qsizetype settled = alignedDown(m_recording.size());
    QTest::qWait(700);
    record();
    QVERIFY2(m_recording.size() - settled >= 4 * kWindowBytes, "the recorder fell silent itself");
    for (qsizetype at = settled; at + kWindowBytes <= m_recording.size(); at += kWindowBytes)
        QVERIFY2(windowIsSilent(m_recording, at),
                 qPrintable(QStringLiteral("sound %1 ms after the stop")
                                .arg((at - atStop) * 1000 / (kRate * kFrameBytes))));

    qsizetype lastSound = atStop;
    for (qsizetype at = alignedDown(atStop); at + kWindowBytes <= settled; at += kWindowBytes)
        if (!windowIsSilent(m_recording, at))
            lastSound = at + kWindowBytes;
    const qint64 soundedOn = (lastSound - atStop) * 1000 / (kRate * kFrameBytes);
    qInfo("the tone sounded on for at most %lld ms of recording after stop()", soundedOn);
    // What the device held is dropped, not played out.
    QVERIFY2(soundedOn < 150, qPrintable(QStringLiteral("sound for %1 ms after the stop").arg(soundedOn)));

    // Played again after the stop, then destroyed in the middle of the track.
    const qsizetype beforeReplay = m_recording.size();
    player.play(1000);
    QTRY_VERIFY_WITH_TIMEOUT((record(), findTone(beforeReplay, 440) >= 0), 10000);
    QElapsedTimer clock;
    clock.start();
    const bool destroyed = endsWithin(250ms, [owner] { owner->reset(); });
    qInfo("destroyed while sounding in %lld ms", clock.elapsed());
    QVERIFY2(destroyed, "not destroyed within 250 ms");
    // The worker ended with the player, and the sound client's threads with the connection it closed.
    QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, 1000);
}

void TestMediaPlayerPulse::stoppedServerHoldsUpNoCall()
{
    if (m_server.state() == QProcess::NotRunning)
        QVERIFY2(startServer(), "the PulseAudio null sink did not start");
    const int threadsBefore = threadCount();
    auto owner = std::make_shared<std::unique_ptr<Mpg123MediaPlayer>>(std::make_unique<Mpg123MediaPlayer>());
    (*owner)->open(QFile::encodeName(fixture("cbr-440hz.mp3")).toStdString());
    record();
    const qsizetype beforePlay = m_recording.size();
    (*owner)->play(-1);
    QTRY_VERIFY_WITH_TIMEOUT((record(), findTone(beforePlay, 440) >= 0), 10000);

    // Stopped, not ended: the connection stays open and nothing answers on it.
    const pid_t server = pid_t(m_server.processId());
    QCOMPARE(::kill(server, SIGSTOP), 0);
    auto resume = qScopeGuard([server] { ::kill(server, SIGCONT); });
    // Once the client has written what the server last asked for, the worker's write blocks: the
    // position stands still.
    const auto standsStill = [owner] {
        const int before = (*owner)->positionMs();
        QTest::qWait(300);
        return (*owner)->positionMs() == before;
    };
    QTRY_VERIFY_WITH_TIMEOUT(standsStill(), 10000);

    struct Call
    {
        const char* name;
        std::function<void(Mpg123MediaPlayer&)> run;
    };
    const std::string other = QFile::encodeName(fixture("cbr-info-660hz.mp3")).toStdString();
    const Call calls[] = {
        {"stop()", [](Mpg123MediaPlayer& p) { p.stop(); }},
        {"play(1000)", [](Mpg123MediaPlayer& p) { p.play(1000); }},
        {"positionMs()", [](Mpg123MediaPlayer& p) { p.positionMs(); }},
        {"open()", [other](Mpg123MediaPlayer& p) { p.open(other); }},
        {"lengthSeconds()", [](Mpg123MediaPlayer& p) { p.lengthSeconds(); }},
    };
    for (const Call& call : calls)
        QVERIFY2(endsWithin(200ms, [owner, run = call.run] { run(**owner); }),
                 qPrintable(QStringLiteral("%1 waited for the server").arg(call.name)));

    QElapsedTimer clock;
    clock.start();
    const bool destroyed = endsWithin(1s, [owner] { owner->reset(); });
    qInfo("destroyed with the server stopped in %lld ms", clock.elapsed());
    QVERIFY2(destroyed, "destruction waited for the server");

    // The server answers again: the worker left behind closes its stream and ends.
    resume.dismiss();
    QCOMPARE(::kill(server, SIGCONT), 0);
    QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, 10000);
}

QTEST_GUILESS_MAIN(TestMediaPlayerPulse)
#include "tst_mediaplayer_pulse.moc"
