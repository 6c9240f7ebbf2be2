// The threads that read tracks for their exact length: how many there are on storage that hangs, and what
// becomes of a measurement when no thread can be started.
#include "media/LengthMeasurement.h"
#include "media/LoadedTrack.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

namespace {

std::atomic<bool> failThreadStarts = false;

QString fixture(const char* name)
{
    return QStringLiteral(MUQING_FIXTURES "/") + QLatin1String(name);
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

// Every thread of this program is started here: the test can make the system refuse one, as it does when
// the process or the user has as many as it may have.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (failThreadStarts)
        return EAGAIN;
    return create(thread, attributes, start, argument);
}

class TestLengthMeasurement : public QObject
{
    Q_OBJECT
private slots:
    void threadsStayFewOnStorageThatHangs();
    void measurementWaitsWhenNoThreadCanStart();
};

void TestLengthMeasurement::threadsStayFewOnStorageThatHangs()
{
    // Run under tests/slowread at a rate so low that the first read of a file there never ends in the test.
    const QString folder = qEnvironmentVariable("MUQING_SLOWREAD_DIR");
    if (folder.isEmpty())
        QSKIP("runs in tst_lengthmeasurement_hung_storage, with tests/slowread preloaded");
    QVERIFY(QDir().mkpath(folder));
    const QString hung = folder + QStringLiteral("/hung.mp3");
    QFile::remove(hung);
    QVERIFY(QFile::copy(fixture("cbr-440hz.mp3"), hung));

    const int before = threadCount();
    // The user clicking one track after another there: each load abandons the measurement before it.
    for (int i = 0; i < 20; ++i) {
        auto track = std::make_shared<LoadedTrack>(hung.toStdString());
        LengthMeasurement measurement(track);
        QTest::qWait(20);
        QVERIFY(!track->length.isExact());
    }
    QTest::qWait(200);
    QCOMPARE_LE(threadCount() - before, 4);
}

void TestLengthMeasurement::measurementWaitsWhenNoThreadCanStart()
{
    auto first = std::make_shared<LoadedTrack>(fixture("cbr-440hz.mp3").toStdString());
    failThreadStarts = true;
    auto measurement = std::make_unique<LengthMeasurement>(first);
    failThreadStarts = false;
    QVERIFY(!first->length.waitForExact(std::chrono::milliseconds(300)));

    // Once threads can be had again, the next load's thread measures the track that waited too.
    auto second = std::make_shared<LoadedTrack>(fixture("vbr-xing-550hz.mp3").toStdString());
    LengthMeasurement next(second);
    QVERIFY(second->length.waitForExact(std::chrono::seconds(5)));
    QVERIFY(first->length.waitForExact(std::chrono::seconds(5)));
    QCOMPARE(first->length.seconds(), 5);
}

QTEST_GUILESS_MAIN(TestLengthMeasurement)
#include "tst_lengthmeasurement.moc"
