#include "EndsWithin.h"
#include "media/Mpg123MediaPlayer.h"
#include "media/TrackDecoder.h"
#include "media/PulseSoundOutput.h"
#include "media/TrackPcm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <mpg123.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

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

// What a sink sounds, read from its monitor by a parec of its own with a small latency, each frame with
// the moment it reached the sink (the arrival of its piece, less the frames after it in the piece), as
// the benchmarks measure it.
class SinkMonitor
{
public:
    using Clock = std::chrono::steady_clock;

    explicit SinkMonitor(const char* source)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], 1);
            ::execlp("parec", "parec", "-d", source, "--raw", "--format=s16le", "--rate=44100",
                     "--channels=2", "--latency-msec=3", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        m_fd = fds[0];
        m_thread = std::thread([this] { run(); });
    }
    ~SinkMonitor()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SinkMonitor(const SinkMonitor&) = delete;
    SinkMonitor& operator=(const SinkMonitor&) = delete;

    qint64 frames() const
    {
        std::lock_guard lock(m_mutex);
        return qint64(m_left.size());
    }
    // Waits until the monitor has delivered what the sink sounded up to `time` (and a little more).
    bool waitPast(Clock::time_point time) const
    {
        const auto deadline = Clock::now() + 5s;
        while (Clock::now() < deadline) {
            {
                std::lock_guard lock(m_mutex);
                if (!m_pieces.empty() && m_pieces.back().arrived > time + 30ms)
                    return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    // The frame that reached the sink at `time`, or -1 before the first.
    qint64 frameAt(Clock::time_point time) const
    {
        std::lock_guard lock(m_mutex);
        for (const Piece& piece : m_pieces)
            if (piece.arrived >= time)
                return std::max<qint64>(0, piece.end - 1 - (piece.arrived - time) / 1us * kRate / 1000000);
        return -1;
    }
    // When the frame reached the sink.
    Clock::time_point timeOf(qint64 frame) const
    {
        std::lock_guard lock(m_mutex);
        for (const Piece& piece : m_pieces)
            if (piece.end > frame)
                return piece.arrived - std::chrono::microseconds((piece.end - 1 - frame) * 1000000 / kRate);
        return Clock::time_point::max();
    }
    // The left channel's samples in [from, to).
    std::vector<qint16> left(qint64 from, qint64 to) const
    {
        std::lock_guard lock(m_mutex);
        from = std::clamp<qint64>(from, 0, qint64(m_left.size()));
        to = std::clamp<qint64>(to, from, qint64(m_left.size()));
        return {m_left.begin() + from, m_left.begin() + to};
    }
    // The first frame at or after `from` louder than silence, or -1.
    qint64 firstSound(qint64 from) const
    {
        std::lock_guard lock(m_mutex);
        for (qint64 i = std::max<qint64>(0, from); i < qint64(m_left.size()); ++i)
            if (std::abs(m_left[size_t(i)]) > 1000)
                return i;
        return -1;
    }
    // The last frame in [from, frames()) that is not silent, or -1.
    qint64 lastSound(qint64 from) const
    {
        std::lock_guard lock(m_mutex);
        for (qint64 i = qint64(m_left.size()) - 1; i >= std::max<qint64>(0, from); --i)
            if (std::abs(m_left[size_t(i)]) > 8)
                return i;
        return -1;
    }

private:
    struct Piece
    {
        Clock::time_point arrived;
        qint64 end; // frames delivered with it
    };

    void run()
    {
        char buffer[512];
        QByteArray partial;
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return;
            const auto arrived = Clock::now();
            partial.append(buffer, got);
            const qsizetype whole = alignedDown(partial.size());
            std::lock_guard lock(m_mutex);
            for (qsizetype at = 0; at < whole; at += kFrameBytes)
                m_left.push_back(samples(partial, at)[0]);
            partial.remove(0, whole);
            m_pieces.push_back({arrived, qint64(m_left.size())});
        }
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    mutable std::mutex m_mutex;
    std::vector<qint16> m_left;
    std::vector<Piece> m_pieces;
    std::thread m_thread;
};

// The pitch of samples[from, to) from its rising zero crossings; 0 where there are too few (silence).
double pitchOf(const std::vector<qint16>& s)
{
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        const int a = s[i - 1];
        const int b = s[i];
        if (a < 0 && b >= 0 && b - a > 64) {
            const double at = double(i - 1) + double(-a) / (b - a);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings >= 2 ? (crossings - 1) * double(kRate) / (last - first) : 0;
}

// Where in the sweep fixture (300 Hz at its start, 300 Hz higher each second) the sound of the monitor's
// frames [from, from + frames) comes from, in seconds; -1 for silence.
double sweepSecond(const SinkMonitor& monitor, qint64 from, qint64 frames)
{
    const double pitch = pitchOf(monitor.left(from, from + frames));
    return pitch > 0 ? (pitch - 300) / 300 : -1;
}

// How long a file's own sound stays quiet at its start (as SinkMonitor::firstSound tells sound), in ms.
qint64 leadInMs(const QString& path)
{
    std::unique_ptr<TrackDecoder> decoder = TrackDecoder::open(QFile::encodeName(path).toStdString());
    if (!decoder)
        return -1;
    std::vector<qint16> block(4096);
    qint64 frames = 0;
    for (;;) {
        size_t bytes = 0;
        const int status = mpg123_read(decoder->handle(), reinterpret_cast<unsigned char*>(block.data()),
                                       block.size() * sizeof(qint16), &bytes);
        for (size_t i = 0; i < bytes / sizeof(qint16); i += 2, ++frames)
            if (std::abs(block[i]) > 1000)
                return frames * 1000 / decoder->rate();
        if (status != MPG123_OK || bytes == 0)
            return -1;
    }
}

qint64 msBetween(SinkMonitor::Clock::time_point from, SinkMonitor::Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// When the player's end handler was called (on the output's thread), from construction until destruction.
class EndsTold
{
public:
    explicit EndsTold(Mpg123MediaPlayer& player) : m_player(player)
    {
        player.setEndHandler([this] {
            std::lock_guard lock(m_mutex);
            m_times.push_back(SinkMonitor::Clock::now());
        });
    }
    ~EndsTold() { m_player.setEndHandler(nullptr); }
    EndsTold(const EndsTold&) = delete;
    EndsTold& operator=(const EndsTold&) = delete;
    size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_times.size();
    }
    SinkMonitor::Clock::time_point first() const
    {
        std::lock_guard lock(m_mutex);
        return m_times.empty() ? SinkMonitor::Clock::time_point::max() : m_times.front();
    }

private:
    Mpg123MediaPlayer& m_player;
    mutable std::mutex m_mutex;
    std::vector<SinkMonitor::Clock::time_point> m_times;
};

// Whether a library whose file name holds `name` is mapped into this process.
bool libraryMapped(const QByteArray& name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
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
    void libpulseIsLoadedByTheFirstPlay();
    void soundsTheToneAndFallsSilentOnStop();
    void stoppedServerHoldsUpNoCall();
    void heardPositionFollowsTheSound();
    void transportIsHeardAtOnce_data();
    void transportIsHeardAtOnce();
    void followsTheDesktopsChoiceOfSink_data();
    void followsTheDesktopsChoiceOfSink();
    void serverKilledAndStartedAgainPlaysOn();
    void volumeIsTheStreamsInTheMixer();
    void serverListIsReadAsLibpulseReadsIt_data();
    void serverListIsReadAsLibpulseReadsIt();
    void silentPlayReadsTheFileOnlyInStepWithTheClock();
    void resumeGoesOnWithWhatTheServerHolds();
    void seekThenPauseResumesAtTheSeek();
    void streamEndedWhileTheServerMadeItIsGone_data();
    void streamEndedWhileTheServerMadeItIsGone();
    void volumeSetWhileTheStreamIsMadeHolds();
    void endIsToldWhenTheLastSoundIsHeard();
    void nextTrackFollowsOnTheSameStream_data();
    void nextTrackFollowsOnTheSameStream();

private:
    // Plays and stops once, so that the player is connected to the server, then freezes the server.
    bool connectAndFreezeServer(Mpg123MediaPlayer& player);
    QStringList sinkInputs() const;
    bool startServer();
    bool waitForFile(const QString& path);
    void stopServer();
    void record();
    QString sinkInput() const;
    // The player's stream's volume as the mixer shows it, on its scale (65536 is 100 %); -1 without one.
    int sinkInputVolume() const;
    QString pactl(const QStringList& arguments) const;
    // First 50 ms window at or after offset that holds the tone, or -1.
    qsizetype findTone(qsizetype offset, double frequency) const;

    QTemporaryDir m_dir;
    QString m_socket;
    QProcess m_server;
    QProcess m_recorder;
    QByteArray m_recording;
    QProcessEnvironment m_environment;
};

void TestMediaPlayerPulse::initTestCase()
{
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
    m_environment = environment;
    m_server.setProcessEnvironment(environment);
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The test's own socket first; the player's, where it looks for its server, opens below.
    const QString setup = m_dir.filePath("setup");
    m_server.start("pulseaudio",
                   {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=false", "--disable-shm",
                    "--log-level=error", "-L", "module-null-sink sink_name=nullsink", "-L",
                    "module-native-protocol-unix auth-anonymous=1 socket=" + setup});
    if (!m_server.waitForStarted(5000) || !waitForFile(setup))
        return false;

    QProcessEnvironment setupEnvironment = environment;
    setupEnvironment.insert("PULSE_SERVER", "unix:" + setup);
    m_recorder.setProcessEnvironment(setupEnvironment);
    m_recorder.start("parec", {"-d", "nullsink.monitor", "--raw", "--format=s16le", "--rate=44100",
                               "--channels=2", "--latency-msec=20"});
    m_recording.clear();
    if (!m_recorder.waitForStarted(5000))
        return false;
    // A new null sink has rendered its first two seconds of silence ahead, and run at the recorder's short
    // latency it cannot take them back: any stream would sound only after them, which no device does. The
    // player's server answers once they have passed.
    static const QRegularExpression latency(QStringLiteral("Latency: (\\d+) usec"));
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const QRegularExpressionMatch match = latency.match(pactl({"-s", "unix:" + setup, "list", "sinks"}));
        if (match.hasMatch() && match.captured(1).toLongLong() < 100000)
            break;
        if (clock.elapsed() > 5000)
            return false;
        QTest::qWait(50);
    }
    pactl({"-s", "unix:" + setup, "load-module", "module-native-protocol-unix",
           "auth-anonymous=1 socket=" + m_socket});
    return waitForFile(m_socket);
}

bool TestMediaPlayerPulse::waitForFile(const QString& path)
{
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(path) && clock.elapsed() < 10000 && m_server.state() == QProcess::Running)
        QTest::qWait(20);
    return QFile::exists(path);
}

void TestMediaPlayerPulse::stopServer()
{
    for (QProcess* process : {&m_recorder, &m_server}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->kill();
        process->waitForFinished(3000);
    }
    // Left behind by a killed server: the next one's start is seen when it makes its own.
    QFile::remove(m_socket);
    QFile::remove(m_dir.filePath("setup"));
}

void TestMediaPlayerPulse::record()
{
    // Also what is still in the pipe, not only what the event loop has read from it.
    m_recorder.waitForReadyRead(0);
    m_recording += m_recorder.readAllStandardOutput();
}

QString TestMediaPlayerPulse::pactl(const QStringList& arguments) const
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start("pactl", arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The player's stream on the server (the only one that plays).
QString TestMediaPlayerPulse::sinkInput() const
{
    const QStringList lines = pactl({"list", "short", "sink-inputs"}).split('\n', Qt::SkipEmptyParts);
    return lines.size() == 1 ? lines.first().section('\t', 0, 0) : QString();
}

int TestMediaPlayerPulse::sinkInputVolume() const
{
    static const QRegularExpression volume(QStringLiteral("\\bVolume: front-left: (\\d+) "));
    const QRegularExpressionMatch match = volume.match(pactl({"list", "sink-inputs"}));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

qsizetype TestMediaPlayerPulse::findTone(qsizetype offset, double frequency) const
{
    for (qsizetype at = alignedDown(offset); at + kWindowBytes <= m_recording.size(); at += kWindowBytes)
        if (windowHasTone(m_recording, at, frequency))
            return at;
    return -1;
}

// Before its first play the player has not loaded libpulse, nor the libraries it brings (libsndfile and its
// codecs); the first play does. First of the tests: nothing before it may have loaded them.
void TestMediaPlayerPulse::libpulseIsLoadedByTheFirstPlay()
{
    QVERIFY2(startServer(), "the PulseAudio null sink did not start");
    {
        Mpg123MediaPlayer player;
        player.open(QFile::encodeName(fixture("cbr-440hz.mp3")).toStdString());
        QTRY_VERIFY(player.lengthIsExact());
        QVERIFY(!libraryMapped("libpulse.so"));
        QVERIFY(!libraryMapped("libsndfile.so"));
        player.play(-1);
        QTRY_VERIFY(!sinkInput().isEmpty());
        QVERIFY(libraryMapped("libpulse.so"));
        player.stop();
    }
    // The next test begins without a server.
    stopServer();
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

void TestMediaPlayerPulse::heardPositionFollowsTheSound()
{
    if (m_server.state() == QProcess::NotRunning)
        QVERIFY2(startServer(), "the PulseAudio null sink did not start");
    SinkMonitor monitor("nullsink.monitor");
    Mpg123MediaPlayer player;
    player.open(QFile::encodeName(fixture("sweep-300hz-per-s.mp3")).toStdString());
    QTRY_VERIFY(player.lengthIsExact());
    QTRY_VERIFY(monitor.frames() > 0);
    player.play(1000);
    QTRY_VERIFY_WITH_TIMEOUT(monitor.firstSound(0) >= 0, 5000);
    QTest::qWait(200);
    constexpr qint64 kPitchFrames = kRate / 50; // 20 ms
    qint64 worst = 0;
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(250);
        const auto now = SinkMonitor::Clock::now();
        const int position = player.positionMs();
        QVERIFY(monitor.waitPast(now));
        const double second = sweepSecond(monitor, monitor.frameAt(now) - kPitchFrames / 2, kPitchFrames);
        QVERIFY2(second > 0, "silence where the sweep should sound");
        worst = std::max(worst, std::abs(qint64(position) - qint64(second * 1000)));
    }
    qInfo("the position reported was at most %lld ms from the sound on the sink", worst);
    QVERIFY2(worst <= 100, qPrintable(QStringLiteral("the position was %1 ms off the sound").arg(worst)));
}

void TestMediaPlayerPulse::transportIsHeardAtOnce_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("stop") << "stop";
    QTest::newRow("pause") << "pause";
    QTest::newRow("seek") << "seek";
}

// How long the sound of the place left sounds on after stop, pause or seek, the slowest of twelve; and a
// resume after the pause goes on from the place of the pause.
void TestMediaPlayerPulse::transportIsHeardAtOnce()
{
    QFETCH(QString, action);
    if (m_server.state() == QProcess::NotRunning)
        QVERIFY2(startServer(), "the PulseAudio null sink did not start");
    SinkMonitor monitor("nullsink.monitor");
    Mpg123MediaPlayer player;
    player.open(QFile::encodeName(fixture("sweep-300hz-per-s.mp3")).toStdString());
    QTRY_VERIFY(player.lengthIsExact());
    QTRY_VERIFY(monitor.frames() > 0);
    constexpr qint64 kPitchFrames = kRate / 200; // 5 ms
    qint64 slowest = 0;
    for (int round = 0; round < 12; ++round) {
        const qint64 beforePlay = monitor.frames();
        player.play(1000 + round % 4 * 500);
        QTRY_VERIFY_WITH_TIMEOUT(monitor.firstSound(beforePlay) >= 0, 5000);
        QTest::qWait(150 + round * 7); // each round at another point of the server's requests
        const auto actedAt = SinkMonitor::Clock::now();
        if (action == "stop")
            player.stop();
        else if (action == "pause")
            player.pause();
        else
            player.play(8000);
        QTest::qWait(300);
        QVERIFY(monitor.waitPast(actedAt));
        const qint64 at = monitor.frameAt(actedAt);
        const double placeLeft = sweepSecond(monitor, at - 4 * kPitchFrames, 4 * kPitchFrames);
        QVERIFY2(placeLeft > 0, "no sweep before the action");
        qint64 lastOfThePlaceLeft = at;
        if (action == "seek") {
            for (qint64 from = at; from + kPitchFrames <= monitor.frames(); from += kPitchFrames / 4) {
                const double second = sweepSecond(monitor, from, kPitchFrames);
                if (second > 0 && std::abs(second - placeLeft) < 1.5)
                    lastOfThePlaceLeft = from + kPitchFrames;
            }
        } else {
            lastOfThePlaceLeft = std::max(at, monitor.lastSound(at));
        }
        slowest = std::max(slowest, msBetween(actedAt, monitor.timeOf(lastOfThePlaceLeft)));
        if (action == "pause") {
            const int paused = player.positionMs();
            QVERIFY2(std::abs(paused - placeLeft * 1000) <= 100,
                     qPrintable(QStringLiteral("paused at %1 ms, heard %2 s").arg(paused).arg(placeLeft)));
            const qint64 beforeResume = monitor.frames();
            player.play(paused);
            qint64 resumed = -1;
            QTRY_VERIFY_WITH_TIMEOUT((resumed = monitor.firstSound(beforeResume)) >= 0, 5000);
            QTRY_VERIFY(monitor.frames() > resumed + 8 * kPitchFrames);
            const double second = sweepSecond(monitor, resumed + kPitchFrames, 4 * kPitchFrames);
            QVERIFY2(std::abs(second * 1000 - paused) <= 100,
                     qPrintable(QStringLiteral("paused at %1 ms, went on at %2 s").arg(paused).arg(second)));
        }
    }
    qInfo("the place left sounded on for at most %lld ms after the %s", slowest, qPrintable(action));
    QVERIFY2(slowest <= 20, qPrintable(QStringLiteral("it sounded on for %1 ms").arg(slowest)));
}

void TestMediaPlayerPulse::followsTheDesktopsChoiceOfSink_data()
{
    QTest::addColumn<bool>("moveTheStream");
    QTest::newRow("default sink changed") << false;
    QTest::newRow("stream moved") << true;
}

void TestMediaPlayerPulse::followsTheDesktopsChoiceOfSink()
{
    QFETCH(bool, moveTheStream);
    if (m_server.state() == QProcess::NotRunning)
        QVERIFY2(startServer(), "the PulseAudio null sink did not start");
    const QString module = pactl({"load-module", "module-null-sink", "sink_name=second"}).trimmed();
    QVERIFY(!module.isEmpty());
    auto unload = qScopeGuard([this, module] {
        pactl({"set-default-sink", "nullsink"});
        pactl({"unload-module", module});
    });
    // The server moves the recorders that follow the default source, a monitor of the default sink unless
    // one is chosen, with the sink: the first sink's monitor is chosen, so that its recorder stays on it.
    pactl({"set-default-source", "nullsink.monitor"});
    SinkMonitor first("nullsink.monitor");
    SinkMonitor second("second.monitor");
    QTRY_VERIFY(first.frames() > 0 && second.frames() > 0);
    Mpg123MediaPlayer player;
    player.open(QFile::encodeName(fixture("sweep-300hz-per-s.mp3")).toStdString());
    QTRY_VERIFY(player.lengthIsExact());
    // Where in the track the monitor's sound is now against where the player says it is, within 100 ms.
    QString heard;
    const auto inStep = [&player, &heard](const SinkMonitor& monitor) {
        const auto now = SinkMonitor::Clock::now();
        const int position = player.positionMs();
        if (!monitor.waitPast(now))
            return false;
        const double second = sweepSecond(monitor, monitor.frameAt(now) - kRate / 100, kRate / 50);
        heard = QStringLiteral("position %1 ms, heard %2 s").arg(position).arg(second);
        return second > 0 && std::abs(second * 1000 - position) <= 100;
    };

    // The sound on the desktop's sink, in step with the track, and nowhere else.
    player.play(-1);
    QTRY_VERIFY2_WITH_TIMEOUT(first.firstSound(0) >= 0, "no sound on the desktop's sink", 5000);
    QTRY_VERIFY2_WITH_TIMEOUT(inStep(first), qPrintable(heard), 3000);
    QVERIFY2(second.firstSound(0) < 0, "the sound came on the second sink before it was chosen");
    // The new sink has rendered its first two seconds of silence ahead (see startServer): a stream moved to it
    // sooner would sound only after them, which no device does.
    static const QRegularExpression latency(QStringLiteral("Name: second\\n(?:.*\\n)*?\\s*Latency: (\\d+) usec"));
    const auto caughtUp = [this] {
        const QRegularExpressionMatch match = latency.match(pactl({"list", "sinks"}));
        return match.hasMatch() && match.captured(1).toLongLong() < 100000;
    };
    QTRY_VERIFY_WITH_TIMEOUT(caughtUp(), 5000);

    const qint64 before = second.frames();
    const qint64 firstBefore = first.frames();
    const auto switchedAt = SinkMonitor::Clock::now();
    if (moveTheStream) {
        const QString input = sinkInput();
        QVERIFY(!input.isEmpty());
        pactl({"move-sink-input", input, "second"});
    } else {
        pactl({"set-default-sink", "second"});
    }
    qint64 sound = -1;
    QTRY_VERIFY_WITH_TIMEOUT((sound = second.firstSound(before)) >= 0, 3000);
    const qint64 after = msBetween(switchedAt, second.timeOf(sound));
    // The first sink falls silent: its last sound lies 300 ms back once what it sounded has reached its monitor.
    qint64 last = -1;
    QTRY_VERIFY2_WITH_TIMEOUT(first.waitPast(SinkMonitor::Clock::now()) &&
                                  (last = first.lastSound(firstBefore)) <
                                      first.frameAt(SinkMonitor::Clock::now() - 300ms),
                              "the first sink sounds on after the switch", 3000);
    const qint64 quietFrom = first.frames();
    const qint64 left = last < 0 ? 0 : msBetween(switchedAt, first.timeOf(last));
    qInfo("the sound came on the new sink %lld ms after the switch, and left the first %lld ms after it", after,
          left);
    QVERIFY2(after <= 1000,
             qPrintable(QStringLiteral("the sound came on the new sink after %1 ms").arg(after)));
    QVERIFY2(left <= 1000, qPrintable(QStringLiteral("the first sink sounded on for %1 ms").arg(left)));
    // It goes on there, in step with the track, once the move has settled (the server replays or drops what
    // the old sink held in the first moments), and stays so; the first sink stays silent.
    QTRY_VERIFY2_WITH_TIMEOUT(inStep(second), qPrintable(heard), 3000);
    for (int i = 0; i < 4; ++i) {
        QTest::qWait(150);
        QVERIFY2(inStep(second), qPrintable(heard));
    }
    QVERIFY2(first.lastSound(quietFrom) < 0, "the first sink sounded again");
}

void TestMediaPlayerPulse::serverKilledAndStartedAgainPlaysOn()
{
    if (m_server.state() == QProcess::NotRunning)
        QVERIFY2(startServer(), "the PulseAudio null sink did not start");
    auto owner = std::make_shared<std::unique_ptr<Mpg123MediaPlayer>>(std::make_unique<Mpg123MediaPlayer>());
    Mpg123MediaPlayer& player = **owner;
    player.open(QFile::encodeName(fixture("sweep-300hz-per-s.mp3")).toStdString());
    QTRY_VERIFY(player.lengthIsExact());
    player.play(-1);
    QElapsedTimer playing; // what the slider counts: a second a second from the play
    playing.start();
    QTest::qWait(1500);
    stopServer();
    // Gone for three seconds: no call waits.
    QElapsedTimer gone;
    gone.start();
    while (gone.elapsed() < 3000) {
        QVERIFY2(endsWithin(50ms, [owner] { (*owner)->positionMs(); }), "positionMs() waited");
        QTest::qWait(100);
    }
    QVERIFY2(startServer(), "the PulseAudio null sink did not start again");
    const auto returned = SinkMonitor::Clock::now();
    SinkMonitor monitor("nullsink.monitor");
    // The stream is on the server again within a try or two, and heard soon after.
    QTRY_VERIFY_WITH_TIMEOUT(!sinkInput().isEmpty(), 5000);
    const qint64 reconnected = msBetween(returned, SinkMonitor::Clock::now());
    qint64 sound = -1;
    QTRY_VERIFY_WITH_TIMEOUT((sound = monitor.firstSound(0)) >= 0, 5000);
    const qint64 after = msBetween(returned, monitor.timeOf(sound));
    const double slider =
        double(playing.elapsed() - msBetween(monitor.timeOf(sound), SinkMonitor::Clock::now())) / 1000;
    QTRY_VERIFY(monitor.frames() > sound + kRate / 10);
    const double second = sweepSecond(monitor, sound + kRate / 100, kRate / 50);
    qInfo(
        "the stream came back %lld ms after the server, the sound %lld ms after it, at %.2f s of the track, "
        "the slider's count at %.2f s",
        reconnected, after, second, slider);
    QVERIFY2(reconnected <= 1000,
             qPrintable(QStringLiteral("the stream came back after %1 ms").arg(reconnected)));
    QVERIFY2(after <= 2000, qPrintable(QStringLiteral("the sound came back after %1 ms").arg(after)));
    QVERIFY2(
        std::abs(second - slider) <= 1.0,
        qPrintable(
            QStringLiteral("the sound went on at %1 s, the slider's count at %2 s").arg(second).arg(slider)));
}

// The volume the player sets is its stream's in the mixer, a change in the mixer is the player's, and the
// volume holds for the streams of later plays.
void TestMediaPlayerPulse::volumeIsTheStreamsInTheMixer()
{
    if (m_server.state() == QProcess::NotRunning)
        QVERIFY2(startServer(), "the PulseAudio null sink did not start");
    Mpg123MediaPlayer player;
    player.open(QFile::encodeName(fixture("cbr-440hz.mp3")).toStdString());
    QTRY_VERIFY(player.lengthIsExact());
    QCOMPARE(player.volume(), 1.0);

    player.setVolume(0.5); // before any stream: the first one starts at it
    player.play(-1);
    QTRY_VERIFY(!sinkInput().isEmpty());
    QCOMPARE(sinkInputVolume(), 32768);

    player.setVolume(0.8);
    QTRY_COMPARE(sinkInputVolume(), 52429);
    QCOMPARE(player.volume(), 52429 / 65536.0);

    QVERIFY(pactl({"set-sink-input-volume", sinkInput(), "30%"}).isEmpty());
    const int mixer = sinkInputVolume();
    QVERIFY2(std::abs(mixer - 19661) <= 1, qPrintable(QString::number(mixer)));
    QTRY_COMPARE(player.volume(), mixer / 65536.0);

    // Stopped, the stream is gone from the mixer; the next play's stream has the volume the mixer last set.
    player.stop();
    QTRY_VERIFY(sinkInput().isEmpty());
    QCOMPARE(player.volume(), mixer / 65536.0);
    player.play(-1);
    QTRY_VERIFY(!sinkInput().isEmpty());
    QCOMPARE(sinkInputVolume(), mixer);
    player.stop();
}

// A server list in PULSE_SERVER is what libpulse tries in turn: the player takes the server as there when
// any local socket of it answers, or when it names a host (libpulse's to find).
void TestMediaPlayerPulse::serverListIsReadAsLibpulseReadsIt_data()
{
    QTest::addColumn<QString>("servers"); // LIVE and MISSING stand for a socket that answers and one that is not
    QTest::addColumn<bool>("there");
    QTest::newRow("one live socket") << "unix:LIVE" << true;
    QTest::newRow("one missing socket") << "unix:MISSING" << false;
    QTest::newRow("missing, then live") << "unix:MISSING unix:LIVE" << true;
    QTest::newRow("live, then missing") << "unix:LIVE  unix:MISSING" << true;
    QTest::newRow("bare paths") << "MISSING LIVE" << true;
    QTest::newRow("missing, then a host") << "unix:MISSING tcp:localhost:4713" << true;
    QTest::newRow("for a machine in braces") << "{0123abcd}unix:LIVE" << true;
    QTest::newRow("two missing") << "unix:MISSING MISSING" << false;
}

void TestMediaPlayerPulse::serverListIsReadAsLibpulseReadsIt()
{
    QFETCH(QString, servers);
    QFETCH(bool, there);
    const QString live = m_dir.filePath("live-socket");
    const QString missing = m_dir.filePath("missing-socket");
    QFile::remove(live);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    auto closeSocket = qScopeGuard([fd, live] {
        ::close(fd);
        QFile::remove(live);
    });
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(live);
    QVERIFY(size_t(path.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
    QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::listen(fd, 4), 0);
    QVERIFY(!QFile::exists(missing));

    const QByteArray saved = qgetenv("PULSE_SERVER");
    auto restore = qScopeGuard([saved] { qputenv("PULSE_SERVER", saved); });
    qputenv("PULSE_SERVER", QFile::encodeName(QString(servers).replace("MISSING", missing).replace("LIVE", live)));
    QCOMPARE(PulseSoundOutput::serverIsThere(), there);
}

// While the server is away the track goes on in silence, decoded in step with the clock: trying to connect
// again (several times a second) reads nothing of the file.
void TestMediaPlayerPulse::silentPlayReadsTheFileOnlyInStepWithTheClock()
{
    if (m_server.state() == QProcess::NotRunning)
        QVERIFY2(startServer(), "the PulseAudio null sink did not start");
    Mpg123MediaPlayer player;
    player.open(QFile::encodeName(fixture("sweep-300hz-per-s.mp3")).toStdString());
    QTRY_VERIFY(player.lengthIsExact());
    QVERIFY(player.lengthSeconds() >= 8);
    player.play(-1);
    QTRY_VERIFY_WITH_TIMEOUT(!sinkInput().isEmpty(), 5000);
    QTest::qWait(500);
    stopServer();
    QTest::qWait(600); // the loss is noticed, and the silence goes on from where the sound was

    const int64_t decodedBefore = TrackPcm::framesDecoded();
    const int positionBefore = player.positionMs();
    QElapsedTimer away;
    away.start();
    QTest::qWait(3000);
    const int64_t decoded = TrackPcm::framesDecoded() - decodedBefore;
    const double awaySeconds = away.elapsed() / 1000.0;
    qInfo("%.1f s of the track decoded in %.1f s without a server; the position moved %d ms", double(decoded) / kRate,
          awaySeconds, player.positionMs() - positionBefore);
    // In step with the clock, a second ahead of it at most.
    QVERIFY2(decoded <= int64_t((awaySeconds + 1.0) * kRate),
             qPrintable(QStringLiteral("%1 s of the track decoded in %2 s").arg(double(decoded) / kRate).arg(awaySeconds)));
    QVERIFY2(player.positionMs() - positionBefore >= 2500, "the position did not move on in silence");
}

// A pause keeps what the server holds of the track, and the resume plays it: nothing is read again from the
// file at the resume, whatever millisecond the pause fell on.
void TestMediaPlayerPulse::resumeGoesOnWithWhatTheServerHolds()
{
    if (m_server.state() == QProcess::NotRunning)
        QVERIFY2(startServer(), "the PulseAudio null sink did not start");
    Mpg123MediaPlayer player;
    player.open(QFile::encodeName(fixture("sweep-300hz-per-s.mp3")).toStdString());
    QTRY_VERIFY(player.lengthIsExact());
    player.play(-1);
    QTRY_VERIFY_WITH_TIMEOUT(!sinkInput().isEmpty(), 5000);
    for (int round = 0; round < 4; ++round) {
        QTest::qWait(700 + round * 37); // a pause on another millisecond each round
        player.pause();
        const int paused = player.positionMs();
        QTest::qWait(300);
        QCOMPARE(player.positionMs(), paused);
        const int64_t decodedBefore = TrackPcm::framesDecoded();
        player.play(paused);
        QTest::qWait(150);
        const int64_t decoded = TrackPcm::framesDecoded() - decodedBefore;
        // The server held a second: in the first moments it asks for what it plays, not for a new second.
        QVERIFY2(decoded < kRate / 2, qPrintable(QStringLiteral("paused at %1 ms: %2 frames decoded at the resume")
                                                     .arg(paused)
                                                     .arg(decoded)));
    }
}

// A seek followed at once by a pause (as the media panel sends them) is a pause at the new place: the
// resume goes on from there, not from before the seek.
void TestMediaPlayerPulse::seekThenPauseResumesAtTheSeek()
{
    if (m_server.state() == QProcess::NotRunning)
        QVERIFY2(startServer(), "the PulseAudio null sink did not start");
    SinkMonitor monitor("nullsink.monitor");
    Mpg123MediaPlayer player;
    player.open(QFile::encodeName(fixture("sweep-300hz-per-s.mp3")).toStdString());
    QTRY_VERIFY(player.lengthIsExact());
    QTRY_VERIFY(monitor.frames() > 0);
    player.play(1000);
    QTRY_VERIFY_WITH_TIMEOUT(monitor.firstSound(0) >= 0, 5000);
    QTest::qWait(500);
    player.play(6000);
    player.pause();
    QTest::qWait(300);
    const int paused = player.positionMs();
    QVERIFY2(std::abs(paused - 6000) <= 100, qPrintable(QStringLiteral("paused at %1 ms").arg(paused)));
    const qint64 beforeResume = monitor.frames();
    player.play(paused);
    qint64 resumed = -1;
    QTRY_VERIFY_WITH_TIMEOUT((resumed = monitor.firstSound(beforeResume)) >= 0, 5000);
    QTRY_VERIFY(monitor.frames() > resumed + kRate / 10);
    const double second = sweepSecond(monitor, resumed + kRate / 100, kRate / 50);
    QVERIFY2(std::abs(second * 1000 - paused) <= 150,
             qPrintable(QStringLiteral("paused at %1 ms, went on at %2 s").arg(paused).arg(second)));
    QTest::qWait(500);
    const int position = player.positionMs();
    QVERIFY2(position >= paused + 300 && position <= paused + 900,
             qPrintable(QStringLiteral("paused at %1 ms, %2 ms half a second after the resume").arg(paused).arg(position)));
}

bool TestMediaPlayerPulse::connectAndFreezeServer(Mpg123MediaPlayer& player)
{
    if (m_server.state() == QProcess::NotRunning && !startServer())
        return false;
    player.open(QFile::encodeName(fixture("cbr-440hz.mp3")).toStdString());
    player.play(-1);
    if (!QTest::qWaitFor([this] { return !sinkInput().isEmpty(); }, 5000))
        return false;
    player.stop();
    if (!QTest::qWaitFor([this] { return sinkInputs().isEmpty(); }, 5000))
        return false;
    return ::kill(pid_t(m_server.processId()), SIGSTOP) == 0;
}

QStringList TestMediaPlayerPulse::sinkInputs() const
{
    return pactl({"list", "short", "sink-inputs"}).split('\n', Qt::SkipEmptyParts);
}

void TestMediaPlayerPulse::streamEndedWhileTheServerMadeItIsGone_data()
{
    QTest::addColumn<QString>("then");
    QTest::addColumn<int>("streams"); // on the server once it has answered everything
    QTest::newRow("stopped") << "stop" << 0;
    QTest::newRow("a track of another rate") << "play another rate" << 1;
}

// A stream the player ends before the server has made it (停止, or a track of another rate, within the
// round trip) is ended once the server has made it: none stays behind in the mixer.
void TestMediaPlayerPulse::streamEndedWhileTheServerMadeItIsGone()
{
    QFETCH(QString, then);
    QFETCH(int, streams);
    Mpg123MediaPlayer player;
    QVERIFY2(connectAndFreezeServer(player), "the player did not connect to a server");
    const pid_t server = pid_t(m_server.processId());
    auto resume = qScopeGuard([server] { ::kill(server, SIGCONT); });
    player.play(-1); // the server, frozen, makes no stream yet
    QTest::qWait(200);
    if (then == "stop") {
        player.stop();
    } else {
        player.open(QFile::encodeName(fixture("mpeg2-22khz-330hz.mp3")).toStdString());
        QTRY_VERIFY(player.lengthIsExact());
        player.play(-1);
    }
    QTest::qWait(200);
    resume.dismiss();
    QCOMPARE(::kill(server, SIGCONT), 0);
    QTest::qWait(1500);
    const QStringList inputs = sinkInputs();
    QVERIFY2(inputs.size() == streams, qPrintable(inputs.join(" | ")));
    player.stop();
    QTRY_VERIFY(sinkInputs().isEmpty());
}

// A volume the player sets while its stream is being made is the stream's once it is made.
void TestMediaPlayerPulse::volumeSetWhileTheStreamIsMadeHolds()
{
    Mpg123MediaPlayer player;
    QVERIFY2(connectAndFreezeServer(player), "the player did not connect to a server");
    const pid_t server = pid_t(m_server.processId());
    auto resume = qScopeGuard([server] { ::kill(server, SIGCONT); });
    player.setVolume(1.0);
    player.play(-1);
    QTest::qWait(200);
    player.setVolume(0.3);
    QTest::qWait(100);
    resume.dismiss();
    QCOMPARE(::kill(server, SIGCONT), 0);
    const int asked = int(std::lround(0.3 * 65536));
    QTRY_COMPARE_WITH_TIMEOUT(sinkInputVolume(), asked, 5000);
    QTest::qWait(500); // and it stays: no answer about the stream as it was made comes over it
    QCOMPARE(sinkInputVolume(), asked);
    QCOMPARE(player.volume(), asked / 65536.0);
    player.stop();
}

// The end of a track is told once its last sound has been heard on the sink, not when it was written: the whole
// track sounds, and the handler runs once, right after the last of it.
void TestMediaPlayerPulse::endIsToldWhenTheLastSoundIsHeard()
{
    if (m_server.state() == QProcess::NotRunning)
        QVERIFY2(startServer(), "the PulseAudio null sink did not start");
    SinkMonitor monitor("nullsink.monitor");
    Mpg123MediaPlayer player;
    EndsTold ends(player);
    player.open(QFile::encodeName(fixture("cbr-440hz.mp3")).toStdString());
    QTRY_VERIFY(player.lengthIsExact());
    const int seconds = player.lengthSeconds();
    QVERIFY(seconds >= 1 && seconds <= 10);
    QTRY_VERIFY(monitor.frames() > 0);
    const qint64 before = monitor.frames();
    player.play(-1);
    QVERIFY(!player.endHeard());
    QTRY_VERIFY_WITH_TIMEOUT(ends.count() > 0, (seconds + 3) * 1000);
    QVERIFY(player.endHeard());
    const SinkMonitor::Clock::time_point endTold = ends.first();
    QTest::qWait(300);
    QVERIFY(monitor.waitPast(SinkMonitor::Clock::now() - 100ms));
    const qint64 first = monitor.firstSound(before);
    const qint64 last = monitor.lastSound(before);
    QVERIFY2(first >= 0 && last > first, "the track was not heard");
    const qint64 heardMs = (last - first) * 1000 / kRate;
    const qint64 toldAfterLast = msBetween(monitor.timeOf(last), endTold);
    qInfo("%lld ms of the track heard (%d whole seconds long); the end told %lld ms after its last sound", heardMs,
          seconds, toldAfterLast);
    QVERIFY2(heardMs >= seconds * 1000, qPrintable(QStringLiteral("only %1 ms heard").arg(heardMs)));
    QVERIFY2(toldAfterLast >= -20 && toldAfterLast <= 150,
             qPrintable(QStringLiteral("the end told %1 ms after the last sound").arg(toldAfterLast)));
    QCOMPARE(ends.count(), size_t(1));
    QVERIFY2(std::abs(player.positionMs() - heardMs) <= 100,
             qPrintable(QStringLiteral("position %1 ms at the end").arg(player.positionMs())));
    // A new play is not heard to its end.
    player.play(0);
    QVERIFY(!player.endHeard());
    player.stop();
}

void TestMediaPlayerPulse::nextTrackFollowsOnTheSameStream_data()
{
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("instead"); // named as next once the join is in the server's queue
    QTest::addColumn<double>("followingPitch");
    // The halves of one 441-Hz sine, cut where no MP3 frame ends: heard as one sine.
    QTest::newRow("join") << fixture("join-b-441hz.mp3") << QString() << 441.0;
    // The join is written a second ahead of the listener; a change of the next track meanwhile is heard.
    QTest::newRow("next changed after the join was written")
        << fixture("cbr-info-660hz.mp3") << fixture("vbr-xing-550hz.mp3") << 550.0;
    // Of another rate the next track cannot follow on the same stream: a new one sounds it, within 50 ms.
    QTest::newRow("another rate") << fixture("mpeg2-22khz-330hz.mp3") << QString() << 330.0;
    // "none": no track follows any more (the list emptied, the player stopping at the move).
    QTest::newRow("next taken back after the join was written")
        << fixture("cbr-info-660hz.mp3") << QStringLiteral("none") << 0.0;
}

void TestMediaPlayerPulse::nextTrackFollowsOnTheSameStream()
{
    QFETCH(QString, next);
    QFETCH(QString, instead);
    QFETCH(double, followingPitch);
    if (m_server.state() == QProcess::NotRunning)
        QVERIFY2(startServer(), "the PulseAudio null sink did not start");
    const QString first = fixture("join-a-441hz.mp3");
    std::unique_ptr<TrackDecoder> firstDecoder = TrackDecoder::open(QFile::encodeName(first).toStdString());
    QVERIFY(firstDecoder);
    const qint64 firstFrames = firstDecoder->frames();
    QCOMPARE(firstFrames, qint64(79999));
    SinkMonitor monitor("nullsink.monitor");
    QTRY_VERIFY(monitor.frames() > 0);
    QCOMPARE(sinkInputs().size(), 0);
    const qint64 before = monitor.frames();
    Mpg123MediaPlayer player;
    EndsTold ends(player);
    player.open(QFile::encodeName(first).toStdString());
    player.setNextTrack(QFile::encodeName(next).toStdString());
    player.play(-1);
    QTRY_COMPARE(sinkInputs().size(), 1);
    const QString stream = sinkInputs().front().section('\t', 0, 0);
    if (!instead.isEmpty()) {
        // Less than the server's second of queue is left of the first track: the join has been written.
        QTRY_VERIFY(player.positionMs() >= 1000);
        QCOMPARE(ends.count(), size_t(0));
        player.setNextTrack(instead == "none" ? std::string() : QFile::encodeName(instead).toStdString());
        next = instead;
    }
    // Waited for closely, as the window's thread runs the move at once.
    const auto giveUp = SinkMonitor::Clock::now() + 5s;
    while (ends.count() == 0 && SinkMonitor::Clock::now() < giveUp)
        std::this_thread::sleep_for(1ms);
    QVERIFY(ends.count() > 0);
    const bool sameRate = QFileInfo(next).fileName().startsWith("join-");
    if (next != "none") {
        // The window's move at the end: the track that follows is opened and played from its start.
        player.open(QFile::encodeName(next).toStdString());
        player.play(-1);
    }
    QTest::qWait(1500);
    if (next != "none")
        QVERIFY(player.positionMs() >= 1200 && player.positionMs() <= 1700);
    QVERIFY(monitor.waitPast(SinkMonitor::Clock::now() - 100ms));
    const QStringList streamsAfterTheMove = sinkInputs();
    player.stop();
    const qint64 start = monitor.firstSound(before);
    QVERIFY2(start >= 0, "the first track was not heard");
    const qint64 join = start + firstFrames;
    const qint64 endToldAfterJoin = msBetween(monitor.timeOf(join), ends.first());
    qInfo("the end told %lld ms after the join was heard", endToldAfterJoin);
    QVERIFY2(endToldAfterJoin >= -20 && endToldAfterJoin <= 100,
             qPrintable(QStringLiteral("the end told %1 ms after the join").arg(endToldAfterJoin)));
    if (instead.isEmpty() && sameRate) {
        QCOMPARE(streamsAfterTheMove.size(), 1);
        QCOMPARE(streamsAfterTheMove.front().section('\t', 0, 0), stream); // the same stream went on
        // One sine across the join: no 5-ms piece falls below 60 % of the level, no step is larger than 1.5
        // times the sine's own largest.
        const std::vector<qint16> heard = monitor.left(start, join + kRate);
        const auto stepIn = [&heard](size_t from, size_t to) {
            int largest = 0;
            for (size_t i = from + 1; i < to; ++i)
                largest = std::max(largest, std::abs(heard[i] - heard[i - 1]));
            return largest;
        };
        const int sineStep = stepIn(kRate / 4, kRate);
        const int joinStep = stepIn(size_t(firstFrames) - kRate / 4, heard.size());
        qInfo("largest step across the join %d, the sine's own %d", joinStep, sineStep);
        QVERIFY(sineStep > 500);
        QVERIFY2(joinStep <= sineStep * 3 / 2, qPrintable(QStringLiteral("a step of %1").arg(joinStep)));
        const size_t piece = kRate / 200;
        double level = 0;
        for (size_t i = kRate / 4; i < size_t(kRate); ++i)
            level += double(heard[i]) * heard[i];
        level = std::sqrt(level / (kRate - kRate / 4));
        for (size_t at = size_t(firstFrames) - kRate / 4; at + piece <= heard.size(); at += piece) {
            double energy = 0;
            for (size_t i = at; i < at + piece; ++i)
                energy += double(heard[i]) * heard[i];
            QVERIFY2(std::sqrt(energy / piece) >= 0.6 * level,
                     qPrintable(QStringLiteral("a 5-ms piece at %1 below 60 %").arg(qint64(at) - firstFrames)));
        }
    } else if (!instead.isEmpty()) {
        // Nothing of the track named before is heard after the join; the one named instead follows.
        for (qint64 at = join; at < join + kRate; at += kRate / 20) {
            const double pitch = pitchOf(monitor.left(at, at + kRate / 20));
            QVERIFY2(std::abs(pitch - 660) > 20, qPrintable(QStringLiteral("660 Hz %1 ms after the join")
                                                                 .arg((at - join) * 1000 / kRate)));
        }
    }
    // (After a track that was not joined on, past what may be left of the first track's last wave.)
    const qint64 following = monitor.firstSound(instead.isEmpty() && sameRate ? join : join + kRate / 100);
    if (followingPitch == 0) {
        QCOMPARE(following, qint64(-1)); // silence after the join
        return;
    }
    QVERIFY(following >= 0);
    // Less the quiet start of the file itself (an MPEG-2 file keeps some 50 ms of its encoder's delay).
    const qint64 leadIn = leadInMs(next);
    QVERIFY(leadIn >= 0);
    const qint64 gapMs = (following - join) * 1000 / kRate - leadIn;
    qInfo("the next track's sound %lld ms after the join (its file's own quiet start %lld ms left out)", gapMs,
          leadIn);
    QVERIFY2(gapMs <= (!instead.isEmpty() ? 300 : sameRate ? 0 : 50),
             qPrintable(QStringLiteral("%1 ms of silence").arg(gapMs)));
    const double pitch = pitchOf(monitor.left(following + kRate / 10, following + kRate / 2));
    QVERIFY2(std::abs(pitch - followingPitch) < 10, qPrintable(QStringLiteral("%1 Hz follows").arg(pitch)));
}

int main(int argc, char** argv)
{
    // A real skip, told to ctest by its exit code, where the sound server is not installed.
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty() ||
        QStandardPaths::findExecutable("parec").isEmpty() ||
        QStandardPaths::findExecutable("pactl").isEmpty()) {
        std::fprintf(stderr, "pulseaudio, parec or pactl is not installed (Debian packages pulseaudio, "
                             "pulseaudio-utils)\n");
        return 77;
    }
    QCoreApplication application(argc, argv);
    TestMediaPlayerPulse test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mediaplayer_pulse.moc"
