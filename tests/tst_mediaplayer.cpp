#include "BadInputRun.h"
#include "EndsWithin.h"
#include "media/Mpg123MediaPlayer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#include <mpg123.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr int kFrameBytes = 4; // the player's output: 16-bit stereo

QString fixture(const char* name)
{
    return QStringLiteral(MUQING_FIXTURES "/") + QLatin1String(name);
}

// What a straight decode of the whole file yields, in the player's output format. Scanned first like
// every file the player opens: a scan that finds a stream shorter than its Info tag tells also drops the
// tag's trimming of the encoder delay.
struct Decoded
{
    long rate = 0;
    QByteArray pcm;
    qint64 frames() const { return pcm.size() / kFrameBytes; }
    int endMs() const { return int(frames() * 1000 / rate); }
    QByteArray from(qint64 frame) const { return pcm.mid(frame * kFrameBytes); }
};

Decoded decodeAll(const QString& path)
{
    Decoded result;
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> handle(mpg123_new(nullptr, &error),
                                                                    &mpg123_delete);
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.);
    int channels = 0;
    int encoding = 0;
    if (mpg123_open_fixed(handle.get(), QFile::encodeName(path).constData(), MPG123_STEREO,
                          MPG123_ENC_SIGNED_16) != MPG123_OK ||
        mpg123_getformat(handle.get(), &result.rate, &channels, &encoding) != MPG123_OK ||
        mpg123_scan(handle.get()) != MPG123_OK)
        return {};
    QByteArray block(65536, Qt::Uninitialized);
    for (;;) {
        size_t bytes = 0;
        const int status =
            mpg123_read(handle.get(), reinterpret_cast<unsigned char*>(block.data()), block.size(), &bytes);
        result.pcm.append(block.constData(), qsizetype(bytes));
        if (status != MPG123_OK && status != MPG123_NEW_FORMAT)
            break;
    }
    return result;
}

// The read end of a FIFO that the "raw" driver writes into. The test reads at its own pace, so the
// player's writes block on the full pipe the way they block on a sound card: a capture that can be
// stopped in the middle.
class FifoCapture
{
public:
    explicit FifoCapture(const QString& path) : m_path(QFile::encodeName(path))
    {
        if (::mkfifo(m_path.constData(), 0600) == 0)
            m_fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
    }
    ~FifoCapture()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    std::string device() const { return m_path.toStdString(); }
    // Whether the last read() ended because the writer closed its end.
    bool writerClosed() const { return m_writerClosed; }

    // Reads until `bytes` have come or the writer closed after writing; a second call goes on with the
    // same stream. The deadline only catches a player that hangs.
    QByteArray read(qsizetype bytes = LLONG_MAX)
    {
        QByteArray got;
        char block[16384];
        QElapsedTimer clock;
        clock.start();
        while (got.size() < bytes && clock.elapsed() < 20000) {
            pollfd waitFor{m_fd, POLLIN, 0};
            ::poll(&waitFor, 1, 20);
            const ssize_t n =
                ::read(m_fd, block, size_t(std::min<qsizetype>(sizeof block, bytes - got.size())));
            if (n > 0) {
                got.append(block, n);
                m_streaming = true;
                m_writerClosed = false;
            } else if (n == 0 && m_streaming) {
                m_streaming = false; // the writer closed: this stream is over
                m_writerClosed = true;
                break;
            }
        }
        return got;
    }

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_streaming = false;
    bool m_writerClosed = false;
};

// Threads of this process: the player's worker among them while it lives.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Descriptors of this process open on the file at path: the player's reads of it.
int descriptorsOpenOn(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        count += QFile::symLinkTarget(fds.filePath(fd)) == target;
    return count;
}

// A copy of a fixture in the slow folder that tests/slowread makes slow, or empty when the test does not
// run under it.
QString onSlowStorage(const char* name)
{
    const QString folder = qEnvironmentVariable("MUQING_SLOWREAD_DIR");
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    const QString copy = folder + QLatin1Char('/') + QLatin1String(name);
    QFile::remove(copy);
    return QFile::copy(fixture(name), copy) ? copy : QString();
}

// Largest difference between two equally long blocks of 16-bit samples.
int largestDifference(const QByteArray& a, const QByteArray& b)
{
    int largest = 0;
    const auto* x = reinterpret_cast<const qint16*>(a.constData());
    const auto* y = reinterpret_cast<const qint16*>(b.constData());
    for (qsizetype i = 0; i < std::min(a.size(), b.size()) / 2; ++i)
        largest = std::max(largest, std::abs(x[i] - y[i]));
    return largest;
}

QByteArray wavData(const QString& path, int* dataSizeField)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    if (all.size() < 44 || !all.startsWith("RIFF") || all.mid(36, 4) != "data")
        return {};
    *dataSizeField = qFromLittleEndian<qint32>(all.constData() + 40);
    return all.mid(44);
}

} // namespace

class TestMediaPlayer : public QObject
{
    Q_OBJECT

private slots:
    void lengthIsWholeSecondsOfTheDecodedSamples_data();
    void lengthIsWholeSecondsOfTheDecodedSamples();
    void playSoundsTheDecodedSamplesFromTheStart_data();
    void playSoundsTheDecodedSamplesFromTheStart();
    void finishedWavCaptureIsComplete();
    void nextTrackFollowsSampleForSample_data();
    void nextTrackFollowsSampleForSample();
    void stopOrPauseSilencesAndKeepsTheTrack_data();
    void stopOrPauseSilencesAndKeepsTheTrack();
    void openStopsTheTrackThatPlays();
    void playPastTheEndIsSilent_data();
    void playPastTheEndIsSilent();
    void fileThatCannotBePlayedIsASilentEmptyTrack_data();
    void fileThatCannotBePlayedIsASilentEmptyTrack();
    void fileChangedWhilePlayingDoesNotStopThePlayer();
    void withoutADeviceKeepsTimeAndRetriesAtNextPlay();
    void workerStartsWithTheFirstPlay();
    void destructionMidTrackIsPrompt();
    void deviceThatTakesNothingMoreHoldsUpNoCall();
    void headerThatTellsTooLittleIsMeasuredAndPlayedWhole();
    // Under tests/slowread (the test "tst_mediaplayer_slow_storage"), skipped otherwise.
    void slowStorageHoldsUpNoCallAndTheLengthFollows();
    void slowStorageMeasurementEndsWhenAbandoned_data();
    void slowStorageMeasurementEndsWhenAbandoned();
    void slowStorageLengthAbandonedIsKnownAtTheEndOfTheSound();
    void slowStorageBrokenEndIsTheHeardEnd_data();
    void slowStorageBrokenEndIsTheHeardEnd();

private:
    QTemporaryDir m_dir;
};

void TestMediaPlayer::lengthIsWholeSecondsOfTheDecodedSamples_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("nominalSeconds");
    QTest::newRow("CBR without Info tag") << fixture("cbr-440hz.mp3") << 5;
    QTest::newRow("CBR with Info tag") << fixture("cbr-info-660hz.mp3") << 3;
    QTest::newRow("VBR with Xing tag") << fixture("vbr-xing-550hz.mp3") << 3;
    QTest::newRow("VBR without tag") << fixture("vbr-notag-770hz.mp3") << 3;
    QTest::newRow("MPEG-2 22.05 kHz mono") << fixture("mpeg2-22khz-330hz.mp3") << 3;
    QTest::newRow("MPEG-2.5 8 kHz mono") << fixture("mpeg25-8khz-880hz.mp3") << 3;
    QTest::newRow("Layer II") << fixture("layer2-1000hz.mp3") << 3;
    QTest::newRow("ID3v2, APE and ID3v1 tags") << fixture("tagged-440hz.mp3") << 1;
    QTest::newRow("cut mid-frame") << fixture("truncated-660hz.mp3") << 1;
    QTest::newRow("cut mid-frame, Info tag for the whole") << fixture("truncated-info-660hz.mp3") << 1;
}

void TestMediaPlayer::lengthIsWholeSecondsOfTheDecodedSamples()
{
    QFETCH(QString, file);
    QFETCH(int, nominalSeconds);
    const Decoded decoded = decodeAll(file);
    QVERIFY(decoded.rate > 0);
    Mpg123MediaPlayer player("raw", m_dir.filePath("unused.raw").toStdString());
    player.open(QFile::encodeName(file).toStdString());
    QTRY_VERIFY(player.lengthIsExact());
    QCOMPARE(player.lengthSeconds(), int(decoded.frames() / decoded.rate));
    QCOMPARE(player.lengthSeconds(), nominalSeconds);
    QCOMPARE(player.positionMs(), 0);
}

void TestMediaPlayer::playSoundsTheDecodedSamplesFromTheStart_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("startMs");
    // After a seek into this 8 kbit/s stream libmpg123 rounds a few samples 1 step apart from a straight
    // decode; every other stream comes out bit for bit the same.
    QTest::addColumn<int>("tolerance");
    QTest::newRow("CBR from -1") << fixture("cbr-440hz.mp3") << -1 << 0;
    QTest::newRow("CBR from 2000") << fixture("cbr-440hz.mp3") << 2000 << 0;
    QTest::newRow("CBR with Info tag from 0") << fixture("cbr-info-660hz.mp3") << 0 << 0;
    QTest::newRow("CBR with Info tag from 2000") << fixture("cbr-info-660hz.mp3") << 2000 << 0;
    QTest::newRow("VBR with Xing tag from 2000") << fixture("vbr-xing-550hz.mp3") << 2000 << 0;
    QTest::newRow("VBR with Xing tag from 1500") << fixture("vbr-xing-550hz.mp3") << 1500 << 0;
    QTest::newRow("VBR without tag from 2000") << fixture("vbr-notag-770hz.mp3") << 2000 << 0;
    QTest::newRow("VBR without tag from 1") << fixture("vbr-notag-770hz.mp3") << 1 << 0;
    QTest::newRow("MPEG-2 from 2000") << fixture("mpeg2-22khz-330hz.mp3") << 2000 << 0;
    QTest::newRow("MPEG-2.5 from 1001") << fixture("mpeg25-8khz-880hz.mp3") << 1001 << 1;
    QTest::newRow("Layer II from 2000") << fixture("layer2-1000hz.mp3") << 2000 << 0;
    QTest::newRow("tagged from -1") << fixture("tagged-440hz.mp3") << -1 << 0;
    QTest::newRow("tagged from 500") << fixture("tagged-440hz.mp3") << 500 << 0;
    QTest::newRow("cut mid-frame from 1000") << fixture("truncated-660hz.mp3") << 1000 << 0;
    QTest::newRow("cut mid-frame with Info tag from 1000")
        << fixture("truncated-info-660hz.mp3") << 1000 << 0;
}

void TestMediaPlayer::playSoundsTheDecodedSamplesFromTheStart()
{
    QFETCH(QString, file);
    QFETCH(int, startMs);
    QFETCH(int, tolerance);
    const Decoded decoded = decodeAll(file);
    FifoCapture capture(m_dir.filePath(QStringLiteral("capture-%1.fifo").arg(QTest::currentDataTag())));
    QVERIFY(capture.isOpen());
    Mpg123MediaPlayer player("raw", capture.device());
    player.open(QFile::encodeName(file).toStdString());
    player.play(startMs);
    const qint64 startFrame = startMs < 0 ? 0 : qint64(startMs) * decoded.rate / 1000;
    const QByteArray sounded = capture.read();
    QCOMPARE(sounded.size(), decoded.from(startFrame).size());
    const int difference = largestDifference(sounded, decoded.from(startFrame));
    QVERIFY2(difference <= tolerance, qPrintable(QStringLiteral("samples differ by %1").arg(difference)));
    // At the end of the track the position stands at its end.
    QTRY_COMPARE(player.positionMs(), decoded.endMs());
}

void TestMediaPlayer::finishedWavCaptureIsComplete()
{
    const Decoded decoded = decodeAll(fixture("vbr-xing-550hz.mp3"));
    const QString wav = m_dir.filePath("finished.wav");
    {
        Mpg123MediaPlayer player("wav", wav.toStdString());
        player.open(QFile::encodeName(fixture("vbr-xing-550hz.mp3")).toStdString());
        player.play(-1);
        QTRY_COMPARE(player.positionMs(), decoded.endMs());
    }
    int dataSize = 0;
    const QByteArray data = wavData(wav, &dataSize);
    QCOMPARE(dataSize, decoded.pcm.size());
    QVERIFY(data == decoded.pcm);
}

void TestMediaPlayer::nextTrackFollowsSampleForSample_data()
{
    QTest::addColumn<QString>("next");
    QTest::addColumn<bool>("takenBack");
    QTest::addColumn<bool>("joined");
    // The halves of one sine, cut where no MP3 frame ends: the second's first sample right after the first's
    // last, the encoders' delay and padding trimmed.
    QTest::newRow("same rate") << fixture("join-b-441hz.mp3") << false << true;
    QTest::newRow("same rate, another tone") << fixture("cbr-info-660hz.mp3") << false << true;
    QTest::newRow("named, then none") << fixture("join-b-441hz.mp3") << true << false;
    QTest::newRow("another rate") << fixture("mpeg2-22khz-330hz.mp3") << false << false;
}

void TestMediaPlayer::nextTrackFollowsSampleForSample()
{
    QFETCH(QString, next);
    QFETCH(bool, takenBack);
    QFETCH(bool, joined);
    const QString first = fixture("join-a-441hz.mp3");
    const Decoded firstDecoded = decodeAll(first);
    const Decoded nextDecoded = decodeAll(next);
    QVERIFY(firstDecoded.frames() > 0 && nextDecoded.frames() > 0);
    const QString wav = m_dir.filePath(QStringLiteral("join-%1.wav").arg(QTest::currentDataTag()));
    std::atomic<int> ends = 0;
    {
        Mpg123MediaPlayer player("wav", wav.toStdString());
        player.setEndHandler([&ends] { ++ends; });
        auto noHandler = qScopeGuard([&player] { player.setEndHandler(nullptr); });
        player.open(QFile::encodeName(first).toStdString());
        player.setNextTrack(QFile::encodeName(next).toStdString());
        if (takenBack)
            player.setNextTrack({});
        // The next track's file is measured beside the first's play (a local file within milliseconds);
        // the file writer takes the first track at once, so the test gives the measurement its time.
        QTest::qWait(300);
        player.play(-1);
        QTRY_COMPARE(ends.load(), 1);
        QVERIFY(player.endHeard());
        QTest::qWait(200);
        QCOMPARE(ends.load(), 1);
        // Joined, the next track follows on the same output before the window has moved on (the writer
        // keeps at most its file buffer); without a join nothing follows the first track by itself.
        const qint64 writtenBeforeTheMove = QFileInfo(wav).size() - 44;
        if (joined)
            QVERIFY2(writtenBeforeTheMove >= firstDecoded.pcm.size() + nextDecoded.pcm.size() - 65536,
                     qPrintable(QStringLiteral("%1 bytes written").arg(writtenBeforeTheMove)));
        else
            QVERIFY(writtenBeforeTheMove <= firstDecoded.pcm.size());
        if (joined) {
            // What the window's move at the end does: the next track is opened and played from its start.
            player.open(QFile::encodeName(next).toStdString());
            player.play(-1);
            QVERIFY(!player.endHeard());
            QTRY_COMPARE(ends.load(), 2);
            QCOMPARE(player.positionMs(), nextDecoded.endMs());
        }
    }
    int dataSize = 0;
    const QByteArray data = wavData(wav, &dataSize);
    const QByteArray expected = joined ? firstDecoded.pcm + nextDecoded.pcm : firstDecoded.pcm;
    QCOMPARE(data.size(), expected.size());
    QVERIFY2(data == expected, "the tracks are not sounded sample for sample");
}

void TestMediaPlayer::stopOrPauseSilencesAndKeepsTheTrack_data()
{
    QTest::addColumn<bool>("pause");
    QTest::newRow("stop: the position returns to the beginning") << false;
    QTest::newRow("pause: the position stays where the sound stopped") << true;
}

void TestMediaPlayer::stopOrPauseSilencesAndKeepsTheTrack()
{
    QFETCH(bool, pause);
    const Decoded decoded = decodeAll(fixture("cbr-440hz.mp3"));
    FifoCapture capture(m_dir.filePath(pause ? "pause.fifo" : "stop.fifo"));
    QVERIFY(capture.isOpen());
    Mpg123MediaPlayer player("raw", capture.device());
    player.open(QFile::encodeName(fixture("cbr-440hz.mp3")).toStdString());
    player.play(-1);
    const qsizetype halfSecond = decoded.rate / 2 * kFrameBytes;
    QByteArray sounded = capture.read(halfSecond);
    QCOMPARE(sounded.size(), halfSecond);
    if (pause)
        player.pause();
    else
        player.stop();
    const int silencedAt = player.positionMs();
    if (!pause)
        QCOMPARE(silencedAt, 0);
    sounded += capture.read();
    if (pause) {
        // The position where the sound stopped: past what the test had read, and no further than what the
        // player wrote in all, since nothing is heard beyond it.
        const qint64 writtenMs = sounded.size() / kFrameBytes * 1000 / decoded.rate;
        QVERIFY2(silencedAt >= 500 && silencedAt <= writtenMs,
                 qPrintable(QStringLiteral("paused at %1 ms, %2 ms written").arg(silencedAt).arg(writtenMs)));
    }
    // What was already on its way may still come (the pipe holds 64 KiB), the rest of the track not.
    QVERIFY2(sounded.size() <= halfSecond + 65536 + 2 * 4608, qPrintable(QString::number(sounded.size())));
    QVERIFY(sounded == decoded.pcm.left(sounded.size()));
    std::this_thread::sleep_for(200ms);
    QCOMPARE(player.positionMs(), silencedAt);
    QCOMPARE(player.lengthSeconds(), 5);

    player.play(player.positionMs());
    QVERIFY(capture.read() == decoded.from(int64_t(silencedAt) * decoded.rate / 1000));
}

void TestMediaPlayer::openStopsTheTrackThatPlays()
{
    const Decoded first = decodeAll(fixture("cbr-440hz.mp3"));
    const Decoded second = decodeAll(fixture("cbr-info-660hz.mp3"));
    FifoCapture capture(m_dir.filePath("open.fifo"));
    QVERIFY(capture.isOpen());
    Mpg123MediaPlayer player("raw", capture.device());
    player.open(QFile::encodeName(fixture("cbr-440hz.mp3")).toStdString());
    player.play(-1);
    QByteArray sounded = capture.read(first.rate * kFrameBytes);
    player.open(QFile::encodeName(fixture("cbr-info-660hz.mp3")).toStdString());
    QTRY_VERIFY(player.lengthIsExact());
    QCOMPARE(player.lengthSeconds(), 3);
    QCOMPARE(player.positionMs(), 0);
    sounded += capture.read();
    QVERIFY(sounded.size() < first.pcm.size() / 2);
    QVERIFY(sounded == first.pcm.left(sounded.size()));

    player.play(-1);
    QVERIFY(capture.read() == second.pcm);
}

void TestMediaPlayer::playPastTheEndIsSilent_data()
{
    QTest::addColumn<qint64>("startMs");
    QTest::newRow("at the end") << qint64(3000);
    QTest::newRow("a second past the end") << qint64(4000);
    QTest::newRow("past the range of int") << qint64(INT_MAX) * 1000;
    QTest::newRow("largest start") << std::numeric_limits<qint64>::max();
}

void TestMediaPlayer::playPastTheEndIsSilent()
{
    QFETCH(qint64, startMs);
    const Decoded decoded = decodeAll(fixture("cbr-info-660hz.mp3"));
    QCOMPARE(decoded.frames(), 3 * 44100);
    const QString wav = m_dir.filePath(QStringLiteral("past-end-%1.wav").arg(startMs));
    {
        Mpg123MediaPlayer player("wav", wav.toStdString());
        player.open(QFile::encodeName(fixture("cbr-info-660hz.mp3")).toStdString());
        player.play(startMs);
        QCOMPARE(player.positionMs(), decoded.endMs());
        // The device is opened as for any play; it just gets nothing to sound.
        QTRY_VERIFY(QFile::exists(wav));
        QTest::qWait(50);
        QCOMPARE(player.positionMs(), decoded.endMs());
    }
    int dataSize = -1;
    QCOMPARE(wavData(wav, &dataSize), QByteArray());
    QCOMPARE(dataSize, 0);
}

void TestMediaPlayer::fileThatCannotBePlayedIsASilentEmptyTrack_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("empty") << fixture("empty.mp3");
    QTest::newRow("text") << fixture("text.mp3");
    QTest::newRow("random bytes") << fixture("random.mp3");
    QTest::newRow("ID3 tag only") << fixture("id3-only.mp3");
    QTest::newRow("WAV named .mp3") << fixture("wave.mp3");
    QTest::newRow("PNG named .mp3") << fixture("picture.mp3");
    QTest::newRow("directory") << m_dir.filePath("folder.mp3");
    QTest::newRow("FIFO") << m_dir.filePath("pipe.mp3");
    QTest::newRow("symbolic link to a FIFO") << m_dir.filePath("link-to-pipe.mp3");
    QTest::newRow("character device") << QStringLiteral("/dev/zero");
    QTest::newRow("missing") << m_dir.filePath("missing.mp3");
    QTest::newRow("empty path") << QString();
    QTest::newRow("unreadable") << m_dir.filePath("unreadable.mp3");
    // A regular file that reports no size and whose reads fail, also for root.
    QTest::newRow("read error") << QStringLiteral("/proc/self/mem");
}

void TestMediaPlayer::fileThatCannotBePlayedIsASilentEmptyTrack()
{
    QFETCH(QString, path);
    QDir().mkpath(m_dir.filePath("folder.mp3"));
    ::mkfifo(QFile::encodeName(m_dir.filePath("pipe.mp3")).constData(), 0600);
    QFile::link(m_dir.filePath("pipe.mp3"), m_dir.filePath("link-to-pipe.mp3"));
    if (path.endsWith("unreadable.mp3")) {
        if (::geteuid() == 0)
            QSKIP("runs in tst_mediaplayer_unprivileged, as a user without privileges: root reads any file "
                  "whatever its mode");
        QFile::copy(fixture("cbr-440hz.mp3"), path);
        QFile::setPermissions(path, {});
    }

    const std::string output = m_dir.filePath("bad-input.raw").toStdString();
    const BadInputRun seen = runBadInput(QFile::encodeName(fixture("cbr-440hz.mp3")).toStdString(),
                                         QFile::encodeName(path).toStdString(), output);
    QVERIFY2(seen.ended, "the player hung");
    QCOMPARE(seen.length, 0);
    QCOMPARE(seen.positionAfterPlay, 0);
    QCOMPARE(seen.positionAfterSeek, 0);
    QCOMPARE(seen.positionAfterStop, 0);
    // The output holds at most the good track from 1 s: the bad file sounded nothing of its own.
    const qint64 goodFrom1s = decodeAll(fixture("cbr-440hz.mp3")).from(44100).size();
    QVERIFY(QFileInfo(m_dir.filePath("bad-input.raw")).size() <= goodFrom1s);
    QFile::remove(m_dir.filePath("bad-input.raw"));
}

void TestMediaPlayer::fileChangedWhilePlayingDoesNotStopThePlayer()
{
    const Decoded decoded = decodeAll(fixture("cbr-440hz.mp3"));
    const QString copy = m_dir.filePath("changing.mp3");
    FifoCapture capture(m_dir.filePath("changing.fifo"));
    QVERIFY(capture.isOpen());
    Mpg123MediaPlayer player("raw", capture.device());

    // Deleted: the open file stays readable to the end.
    QVERIFY(QFile::copy(fixture("cbr-440hz.mp3"), copy));
    player.open(QFile::encodeName(copy).toStdString());
    player.play(-1);
    QByteArray sounded = capture.read(decoded.rate * kFrameBytes);
    QVERIFY(QFile::remove(copy));
    sounded += capture.read();
    QVERIFY(sounded == decoded.pcm);

    // Cut short: the track ends where the data ends.
    QVERIFY(QFile::copy(fixture("cbr-440hz.mp3"), copy));
    player.open(QFile::encodeName(copy).toStdString());
    player.play(-1);
    sounded = capture.read(decoded.rate * kFrameBytes);
    QVERIFY(::truncate(QFile::encodeName(copy).constData(), 20000) == 0);
    sounded += capture.read();
    QVERIFY(sounded.size() < decoded.pcm.size());
    QVERIFY(sounded.left(decoded.rate * kFrameBytes) == decoded.pcm.left(decoded.rate * kFrameBytes));
    player.play(2000);
    QTRY_VERIFY(player.positionMs() >= 2000);
    player.stop();
    QCOMPARE(player.positionMs(), 0);
}

void TestMediaPlayer::withoutADeviceKeepsTimeAndRetriesAtNextPlay()
{
    const Decoded decoded = decodeAll(fixture("cbr-info-660hz.mp3"));
    // The raw driver cannot create its file while the folder is missing: no device at all.
    const QString folder = m_dir.filePath("later");
    const QString output = folder + "/out.raw";
    Mpg123MediaPlayer player("raw", output.toStdString());
    player.open(QFile::encodeName(fixture("cbr-info-660hz.mp3")).toStdString());
    QElapsedTimer clock;
    clock.start();
    player.play(-1);
    QTRY_VERIFY(player.positionMs() > 300);
    // Paced by the clock: the silent track cannot run ahead of the time that has passed, nor fall behind it.
    const qint64 before = clock.elapsed();
    const int position = player.positionMs();
    const qint64 after = clock.elapsed();
    QVERIFY2(position <= after + 30, qPrintable(QStringLiteral("%1 ms after %2 ms").arg(position).arg(after)));
    QVERIFY2(position >= before - 100, qPrintable(QStringLiteral("%1 ms after %2 ms").arg(position).arg(before)));
    // And over a stretch of the track, away from its start: a track played at the wrong speed shows there.
    std::this_thread::sleep_for(800ms);
    const qint64 later = clock.elapsed();
    const int laterPosition = player.positionMs();
    QVERIFY2(laterPosition - position >= later - after - 100,
             qPrintable(QStringLiteral("%1 ms of the track in %2 ms").arg(laterPosition - position).arg(later - after)));
    player.stop();
    QCOMPARE(player.positionMs(), 0);

    QVERIFY(QDir().mkpath(folder));
    player.play(-1);
    QTRY_COMPARE(player.positionMs(), decoded.endMs());
    QTRY_COMPARE(QFileInfo(output).size(), decoded.pcm.size());
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == decoded.pcm);
}

void TestMediaPlayer::workerStartsWithTheFirstPlay()
{
    const int threadsBefore = threadCount();
    {
        // A player that is only made, loaded and stopped costs no thread; its first play starts the worker.
        Mpg123MediaPlayer player("raw", m_dir.filePath("first-play.raw").toStdString());
        player.open(QFile::encodeName(fixture("cbr-440hz.mp3")).toStdString());
        player.stop();
        QCOMPARE(player.positionMs(), 0);
        // The thread that measured the length has ended with its work.
        QTRY_VERIFY(player.lengthIsExact());
        QTRY_COMPARE(threadCount(), threadsBefore);
        player.play(-1);
        QCOMPARE(threadCount(), threadsBefore + 1);
        QTRY_VERIFY(player.positionMs() > 0);
    }
    QTRY_COMPARE(threadCount(), threadsBefore);
}

void TestMediaPlayer::destructionMidTrackIsPrompt()
{
    const int threadsBefore = threadCount();
    // Silent for want of a device, so the worker is in the middle of a paced track.
    auto player = std::make_shared<std::unique_ptr<Mpg123MediaPlayer>>(
        std::make_unique<Mpg123MediaPlayer>("raw", m_dir.filePath("no/such/folder.raw").toStdString()));
    (*player)->open(QFile::encodeName(fixture("cbr-440hz.mp3")).toStdString());
    (*player)->play(-1);
    QTRY_VERIFY((*player)->positionMs() > 100);
    QElapsedTimer clock;
    clock.start();
    const bool destroyed = endsWithin(250ms, [player] { player->reset(); });
    qInfo("destroyed mid-track in %lld ms", clock.elapsed());
    QVERIFY2(destroyed, "not destroyed within 250 ms");
    // The worker ended with the player instead of being left behind.
    QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, 1000);
}

void TestMediaPlayer::deviceThatTakesNothingMoreHoldsUpNoCall()
{
    const Decoded decoded = decodeAll(fixture("cbr-440hz.mp3"));
    const int threadsBefore = threadCount();
    // The test reads nothing: once the pipe is full the player's write blocks for as long as the test
    // likes, as on a sound server that is stopped but still connected.
    FifoCapture capture(m_dir.filePath("stuck.fifo"));
    QVERIFY(capture.isOpen());
    auto player = std::make_shared<std::unique_ptr<Mpg123MediaPlayer>>(
        std::make_unique<Mpg123MediaPlayer>("raw", capture.device()));
    // Whatever fails below, the device takes sound again in the end.
    auto unstick = qScopeGuard([&capture] { capture.read(); });
    (*player)->open(QFile::encodeName(fixture("cbr-440hz.mp3")).toStdString());
    (*player)->play(-1);
    QTRY_VERIFY((*player)->positionMs() > 0);
    QTest::qWait(100);
    const int stuckAt = (*player)->positionMs();
    QTest::qWait(200);
    QCOMPARE((*player)->positionMs(), stuckAt);

    const std::string other = QFile::encodeName(fixture("cbr-info-660hz.mp3")).toStdString();
    // Each call returns at once with what it would return on a working device.
    struct Call
    {
        const char* name;
        std::function<int(Mpg123MediaPlayer&)> run;
        int result;
    };
    const Call calls[] = {
        {"stop()", [](Mpg123MediaPlayer& p) { return p.stop(), p.positionMs(); }, 0},
        {"play(1000)", [](Mpg123MediaPlayer& p) { return p.play(1000), p.positionMs(); }, 1000},
        {"open()", [other](Mpg123MediaPlayer& p) { return p.open(other), p.positionMs(); }, 0},
        {"lengthSeconds()", [](Mpg123MediaPlayer& p) { return p.lengthSeconds(); }, 3},
    };
    for (const Call& call : calls) {
        auto result = std::make_shared<int>(-1);
        const bool ended = endsWithin(200ms, [player, result, run = call.run] { *result = run(**player); });
        QVERIFY2(ended, qPrintable(QStringLiteral("%1 waited for the device").arg(call.name)));
        QCOMPARE(*result, call.result);
    }

    QElapsedTimer clock;
    clock.start();
    const bool destroyed = endsWithin(1s, [player] { player->reset(); });
    qInfo("destroyed with the device stuck in %lld ms", clock.elapsed());
    QVERIFY2(destroyed, "destruction waited for the device");

    // The device takes sound again: the worker left behind closes it without sounding more of the track,
    // and ends.
    unstick.dismiss();
    const QByteArray sounded = capture.read();
    QVERIFY2(capture.writerClosed(), "the output was not closed");
    QVERIFY2(sounded.size() <= 65536 + 2 * 4608, qPrintable(QString::number(sounded.size())));
    QVERIFY(sounded == decoded.pcm.left(sounded.size()));
    QTRY_COMPARE(threadCount(), threadsBefore);
}

QTEST_GUILESS_MAIN(TestMediaPlayer)
#include "tst_mediaplayer.moc"

void TestMediaPlayer::headerThatTellsTooLittleIsMeasuredAndPlayedWhole()
{
    // Its first frame tells a bit rate that makes about one second of a stream of six.
    const QString file = fixture("vbr-notag-6s-990hz.mp3");
    const Decoded decoded = decodeAll(file);
    QCOMPARE(decoded.frames() / decoded.rate, 6);
    FifoCapture capture(m_dir.filePath(QStringLiteral("lies.fifo")));
    QVERIFY(capture.isOpen());
    Mpg123MediaPlayer player("raw", capture.device());
    player.open(QFile::encodeName(file).toStdString());
    QTRY_VERIFY(player.lengthIsExact());
    QCOMPARE(player.lengthSeconds(), 6);
    player.play(-1);
    const QByteArray sounded = capture.read();
    QCOMPARE(sounded.size(), decoded.pcm.size());
    QVERIFY(largestDifference(sounded, decoded.pcm) == 0);
}

void TestMediaPlayer::slowStorageHoldsUpNoCallAndTheLengthFollows()
{
    const QString file = onSlowStorage("vbr-notag-6s-990hz.mp3");
    if (file.isEmpty())
        QSKIP("runs in tst_mediaplayer_slow_storage, under tests/slowread");
    const Decoded decoded = decodeAll(fixture("vbr-notag-6s-990hz.mp3"));
    FifoCapture capture(m_dir.filePath(QStringLiteral("slow.fifo")));
    QVERIFY(capture.isOpen());
    Mpg123MediaPlayer player("raw", capture.device());
    QElapsedTimer clock;
    clock.start();
    player.open(QFile::encodeName(file).toStdString());
    // The calling thread waits a moment for the length at most, and never for the whole file.
    QVERIFY2(clock.elapsed() < 300, qPrintable(QStringLiteral("open took %1 ms").arg(clock.elapsed())));
    player.play(-1);
    QVERIFY(clock.elapsed() < 300);
    // What the first frame tells, until the whole file is read.
    QTRY_COMPARE(player.lengthSeconds(), 1);
    QVERIFY(!player.lengthIsExact());
    // The sound starts long before the file is read.
    QVERIFY(!capture.read(kFrameBytes * 1024).isEmpty());
    QVERIFY2(clock.elapsed() < 1000,
             qPrintable(QStringLiteral("first sound after %1 ms").arg(clock.elapsed())));
    QVERIFY(!player.lengthIsExact());
    // The decoder that has not read the whole file plays it whole all the same.
    const QByteArray sounded = capture.read();
    QCOMPARE(sounded.size() + kFrameBytes * 1024, decoded.pcm.size());
    QTRY_VERIFY_WITH_TIMEOUT(player.lengthIsExact(), 20000);
    QCOMPARE(player.lengthSeconds(), 6);
}

void TestMediaPlayer::slowStorageMeasurementEndsWhenAbandoned_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("abandoned") << "abandon";
    QTest::newRow("stopped") << "stop";
    QTest::newRow("another track opened") << "open";
    QTest::newRow("player destroyed") << "destroy";
}

void TestMediaPlayer::slowStorageMeasurementEndsWhenAbandoned()
{
    QFETCH(QString, action);
    const QString file = onSlowStorage("vbr-notag-6s-990hz.mp3");
    if (file.isEmpty())
        QSKIP("runs in tst_mediaplayer_slow_storage, under tests/slowread");
    auto player = std::make_unique<Mpg123MediaPlayer>("raw", m_dir.filePath("unused.raw").toStdString());
    player->open(QFile::encodeName(file).toStdString());
    QCOMPARE(descriptorsOpenOn(file), 1); // the measurement reads it
    QTest::qWait(100);
    QVERIFY(!player->lengthIsExact());
    if (action == "abandon")
        player->abandonLengthMeasurement();
    else if (action == "stop")
        player->stop();
    else if (action == "open")
        player->open(QFile::encodeName(fixture("cbr-440hz.mp3")).toStdString());
    else
        player.reset();
    QElapsedTimer clock;
    clock.start();
    QTRY_COMPARE_WITH_TIMEOUT(descriptorsOpenOn(file), 0, 500);
    qInfo("the measurement ended %lld ms after it was abandoned", clock.elapsed());
    if (player && action != "open")
        QVERIFY(!player->lengthIsExact());
}

void TestMediaPlayer::slowStorageLengthAbandonedIsKnownAtTheEndOfTheSound()
{
    const QString file = onSlowStorage("vbr-notag-6s-990hz.mp3");
    if (file.isEmpty())
        QSKIP("runs in tst_mediaplayer_slow_storage, under tests/slowread");
    FifoCapture capture(m_dir.filePath(QStringLiteral("abandoned.fifo")));
    QVERIFY(capture.isOpen());
    Mpg123MediaPlayer player("raw", capture.device());
    player.open(QFile::encodeName(file).toStdString());
    player.play(-1);
    player.abandonLengthMeasurement();
    QVERIFY(!player.lengthIsExact());
    QVERIFY(!capture.read().isEmpty());
    // The sound has reached the end of the file: that is where the track ends.
    QTRY_VERIFY(player.lengthIsExact());
    QCOMPARE(player.lengthSeconds(), 6);
}

void TestMediaPlayer::slowStorageBrokenEndIsTheHeardEnd_data()
{
    QTest::addColumn<QString>("broken");
    QTest::addColumn<bool>("abandoned");
    for (const bool abandoned : {false, true}) {
        const char* how = abandoned ? "measurement abandoned" : "length still measured";
        QTest::addRow("zeros after the end, %s", how) << "zeros" << abandoned;
        QTest::addRow("cut short, %s", how) << "cut" << abandoned;
        QTest::addRow("read error, %s", how) << "unreadable" << abandoned;
    }
}

// However the decoding of a track ends (zeros padding a broken download, a file cut short, a read error),
// the end heard is the track's length: the slider's count reaches it and the track moves on, also when
// its measurement was abandoned (删除, 清除列表) and nothing else will tell its length.
void TestMediaPlayer::slowStorageBrokenEndIsTheHeardEnd()
{
    QFETCH(QString, broken);
    QFETCH(bool, abandoned);
    const QString folder = qEnvironmentVariable("MUQING_SLOWREAD_DIR");
    if (folder.isEmpty() || !QDir().mkpath(folder))
        QSKIP("runs in tst_mediaplayer_slow_storage, under tests/slowread");
    QByteArray bytes;
    QString name;
    {
        QFile source(fixture(broken == "unreadable" ? "cbr-440hz.mp3" : "truncated-660hz.mp3"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        bytes = source.readAll();
    }
    if (broken == "zeros") {
        bytes += QByteArray(4096, '\0');
        name = "padded.mp3";
    } else if (broken == "cut") {
        name = "cut.mp3";
    } else {
        name = "bad-sector-at-30000.mp3"; // tests/slowread fails the reads of the 4 KiB from that byte
    }
    const QString file = folder + QLatin1Char('/') + name;
    {
        QFile copy(file);
        QVERIFY(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(copy.write(bytes), bytes.size());
    }
    QFile::remove(m_dir.filePath(QStringLiteral("broken.fifo")));
    FifoCapture capture(m_dir.filePath(QStringLiteral("broken.fifo")));
    QVERIFY(capture.isOpen());
    Mpg123MediaPlayer player("raw", capture.device());
    player.open(QFile::encodeName(file).toStdString());
    player.play(-1);
    if (abandoned)
        player.abandonLengthMeasurement();
    const QByteArray sounded = capture.read();
    QVERIFY(!sounded.isEmpty());
    QVERIFY(capture.writerClosed());
    const int heardSeconds = int(sounded.size() / kFrameBytes / 44100);
    QTRY_VERIFY_WITH_TIMEOUT(player.lengthIsExact(), 10000);
    QCOMPARE(player.lengthSeconds(), heardSeconds);
    // The position stands at the end heard: the slider's count, reaching the length, moves on.
    QVERIFY(player.positionMs() / 1000 >= player.lengthSeconds());
}
