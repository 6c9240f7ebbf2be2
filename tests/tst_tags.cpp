// Tags read from track files for the desktop's media panel: the encoding told from a text's bytes, the
// tags that files of every ID3 version and encoding give, the cover, and files whose tags lie or are
// huge, which play as without tags while the window goes on answering.
#include "app/PlayerApp.h"
#include "filesystem/EightBitText.h"
#include "media/Mpg123MediaPlayer.h"
#include "media/TrackTagReader.h"
#include "platform/TrackTags.h"
#include "playlist/PlaylistStore.h"
#include "ui/qt/desktop/MprisPlayer.h"
#include "ui/qt/window/MainWindow.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

// QTest::addColumn and QFETCH need the column type registered as a metatype, so without this the
// encoding rows would not compile.
Q_DECLARE_METATYPE(EightBitEncoding)

using namespace std::chrono_literals;

// Each private slot is one Qt Test case, and a slot with a matching _data slot runs once per row
// that the _data slot adds. The cases cover three things: what eightBitEncoding decides from raw
// bytes, what TrackTagReader::read returns for ID3 tags built in memory and written in front of or
// behind a real MP3 fixture, and how the player and window behave when a tag is too big or lies
// about its size.
class TestTags : public QObject
{
    Q_OBJECT

private slots:
    void encodingIsToldFromTheBytes_data();
    void encodingIsToldFromTheBytes();
    void textsReadInEveryVersionAndEncoding_data();
    void textsReadInEveryVersionAndEncoding();
    void numbersGenreAndDateOfBothVersions();
    void coverIsTheFrontPictureElseTheFirst();
    void coverBesideTheFileWhenTheTagsHoldNone();
    void hugeTagIsNotReadAndTheTrackPlays();
    void fiftyMegabytePictureWithALyingSizeHoldsUpNothing();
};

namespace {

// QHash::value returns an empty QByteArray for any string that is not a key, so a text missing
// from the table quietly turns its row into a test of empty input.
QByteArray gbk(const char* utf8)
{
    // The bytes a Chinese tagger writes, made once by the test's own hand-written table: GBK for the few
    // characters used here.
    static const QHash<QString, QByteArray> table = {
        {QStringLiteral("你好"), QByteArray("\xC4\xE3\xBA\xC3")},
        {QStringLiteral("周杰伦"), QByteArray("\xD6\xDC\xBD\xDC\xC2\xD7")},
        {QStringLiteral("七里香"), QByteArray("\xC6\xDF\xC0\xEF\xCF\xE3")},
        {QStringLiteral("《七里香》，"), QByteArray("\xA1\xB6\xC6\xDF\xC0\xEF\xCF\xE3\xA1\xB7\xA3\xAC")},
    };
    return table.value(QString::fromUtf8(utf8));
}

QByteArray latin1(const char* utf8)
{
    // Characters outside Latin-1 come out as '?', so only texts made of Latin-1 characters give
    // faithful bytes here.
    return QString::fromUtf8(utf8).toLatin1();
}

// Writes each UTF-16 code unit of the text as two bytes in the chosen order, with no BOM, so
// callers prepend one where a row needs it. QString holds UTF-16, so a character beyond the BMP
// becomes two surrogate units, four bytes. For example, "A" gives 00 41 big-endian and 41 00
// little-endian.
QByteArray utf16(const char* utf8, bool bigEndian)
{
    const QString text = QString::fromUtf8(utf8);
    QByteArray bytes;
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes += bigEndian ? QByteArray{&high, 1} + QByteArray{&low, 1}
                           : QByteArray{&low, 1} + QByteArray{&high, 1};
    }
    return bytes;
}

QByteArray bigEndian32(quint32 value)
{
    // Most significant byte first. ID3v2.2 frames keep only the low three bytes through mid(1).
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Puts 7 bits in each byte with the top bit clear, so only 28 bits fit and any higher bits are
// dropped. For example, 200 = 128 + 72 gives the bytes 0, 0, 1, 72.
QByteArray syncsafe(quint32 value)
{
    const char bytes[] = {char((value >> 21) & 0x7F), char((value >> 14) & 0x7F), char((value >> 7) & 0x7F),
                          char(value & 0x7F)};
    return QByteArray(bytes, 4);
}

// A frame of ID3v2.2 (three-letter id), 2.3 or 2.4 (four letters; sizes syncsafe in 2.4).
QByteArray frame(int version, const char* id, const QByteArray& payload, qint64 claimedSize = -1)
{
    // A claimedSize lets a row write a size field that differs from the real payload, which the
    // truncated and lying-size cases rely on.
    const quint32 size = quint32(claimedSize >= 0 ? claimedSize : payload.size());
    // A v2.2 frame header is the three-letter id and a 3-byte size, with no flag bytes.
    if (version == 2)
        return QByteArray(id, 3) + bigEndian32(size).mid(1) + payload;
    // A v2.3 or v2.4 frame header is the id, a 4-byte size (syncsafe only in 2.4) and two zero
    // flag bytes.
    return QByteArray(id, 4) + (version == 4 ? syncsafe(size) : bigEndian32(size)) + QByteArray(2, '\0') +
           payload;
}

QByteArray textFrame(int version, const char* id, char encoding, const QByteArray& text)
{
    // The first payload byte is the ID3 text-encoding byte: 0 for ISO-8859-1, 1 for UTF-16 with a
    // BOM, 2 for UTF-16BE and 3 for UTF-8. Rows also pass 9 to test an encoding byte that has no
    // meaning.
    return frame(version, id, QByteArray(1, encoding) + text);
}

QByteArray tag(int version, const QByteArray& frames)
{
    // The header is 10 bytes: "ID3", the major version, a zero revision, zero flags and the
    // syncsafe size of the frames. The size is always the real one, even when a frame inside
    // claims more.
    return "ID3" + QByteArray(1, char(version)) + QByteArray(2, '\0') + syncsafe(quint32(frames.size())) +
           frames;
}

// The APIC payload is a text-encoding byte of 0, the MIME type ended by a NUL, the picture-type
// byte (3 is the front cover, 4 the back), an empty description ended by a NUL, and then the data.
// It is always built as a v2.3 frame.
QByteArray pictureFrame(const char* mimeType, char type, const QByteArray& data, qint64 claimedSize = -1)
{
    QByteArray payload = QByteArray(1, '\0') + mimeType + QByteArray(1, '\0') + QByteArray(1, type) +
                         QByteArray(1, '\0') + data;
    return frame(3, "APIC", payload, claimedSize >= 0 ? claimedSize : payload.size());
}

QByteArray field(const QByteArray& text, int size)
{
    // Pads with NULs up to size and cuts anything longer, because truncate is true.
    return text.leftJustified(size, '\0', true);
}

// ID3v1.1: title, artist, album, year, comment with the track number, genre index.
QByteArray v1Tag(const QByteArray& title, const QByteArray& artist, const QByteArray& album = {},
                 const QByteArray& year = {}, int track = 0, int genre = 255)
{
    // The fields add up to 3+30+30+30+4+28+1+1+1 = 128 bytes. The zero byte before the track
    // number is what marks ID3v1.1, and genre 255 is the default for no genre.
    return "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) + field({}, 28) +
           QByteArray(1, '\0') + QByteArray(1, char(track)) + QByteArray(1, char(genre));
}

QByteArray audio()
{
    QFile file(QStringLiteral(MUQING_FIXTURES "/cbr-440hz.mp3"));
    // If the fixture cannot be opened this returns empty bytes, and the written files then hold
    // tags alone.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // An empty path on failure makes the later read see no file, so a failed write shows up as a
    // failed tag assertion.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

std::shared_ptr<const TrackTags> readTags(const QString& path)
{
    // QFile::encodeName gives the path as the file system's byte form of the name.
    return TrackTagReader::read(QFile::encodeName(path).toStdString(), nullptr);
}

QString qText(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QByteArray bytesOf(const std::string& text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray pattern(qsizetype size, char seed)
{
    // The bytes follow seed + 7·i with char wrap-around, so two pictures with different seeds
    // differ and a picture cut or shifted by a byte fails the comparison. For example, seed 'b' at
    // i = 1 gives 'i'.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7);
    return bytes;
}

} // namespace

// Latin-1 is the expected answer wherever the bytes are plain ASCII, empty, cut inside a character
// or not a valid sequence of the other two encodings.
void TestTags::encodingIsToldFromTheBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<EightBitEncoding>("encoding");
    using E = EightBitEncoding;
    QTest::newRow("GBK: 你好") << gbk("你好") << E::Gb18030;
    QTest::newRow("GBK: 周杰伦 with ASCII") << "Jay " + gbk("周杰伦") + " 2004" << E::Gb18030;
    QTest::newRow("GBK: punctuation and full-width forms") << gbk("《七里香》，") << E::Gb18030;
    QTest::newRow("UTF-8: 你好") << QByteArray("你好") << E::Utf8;
    QTest::newRow("UTF-8: Café") << QByteArray("Café") << E::Utf8;
    QTest::newRow("Latin-1: Café") << latin1("Café") << E::Latin1;
    QTest::newRow("Latin-1: Crème brûlée") << latin1("Crème brûlée") << E::Latin1;
    QTest::newRow("Latin-1: Señor (GBK's rare hanzi at best)") << latin1("Señor") << E::Latin1;
    QTest::newRow("Latin-1: Mötley Crüe") << latin1("Mötley Crüe") << E::Latin1;
    QTest::newRow("Latin-1: Björk Guðmundsdóttir") << latin1("Björk Guðmundsdóttir") << E::Latin1;
    QTest::newRow("Latin-1: Ça ira") << latin1("Ça ira") << E::Latin1;
    QTest::newRow("ASCII") << QByteArray("Tone 440") << E::Latin1;
    QTest::newRow("empty") << QByteArray() << E::Latin1;
    // Keeping 3 of the 4 bytes leaves the second character half there.
    QTest::newRow("GBK cut in a character") << gbk("你好").left(3) << E::Latin1;
    // "你好" is 6 bytes in UTF-8, so 5 bytes cut the second character.
    QTest::newRow("UTF-8 cut in a character") << QByteArray("你好").left(5) << E::Latin1;
    QTest::newRow("UTF-8's overlong NUL is no UTF-8") << QByteArray("a\xC0\x80") << E::Latin1;
    QTest::newRow("UTF-8 surrogate") << QByteArray("\xED\xA0\x80") << E::Latin1;
    QTest::newRow("GB2312 Cyrillic: no Chinese text") << QByteArray("\xA7\xA1\xA7\xA2") << E::Latin1;
    QTest::newRow("GB2312 box drawing") << QByteArray("\xA9\xA4\xA9\xA6") << E::Latin1;
    QTest::newRow("GB18030 four-byte form alone") << QByteArray("\x81\x30\x81\x30") << E::Latin1;
    QTest::newRow("GBK with a four-byte form") << gbk("你好") + QByteArray("\x81\x30\x81\x30") << E::Gb18030;
}

void TestTags::encodingIsToldFromTheBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(EightBitEncoding, encoding);
    // The string_view is given an explicit size, so embedded NULs are part of the input.
    QCOMPARE(eightBitEncoding(std::string_view(bytes.constData(), size_t(bytes.size()))), encoding);
}

void TestTags::textsReadInEveryVersionAndEncoding_data()
{
    QTest::addColumn<QByteArray>("tags");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    // A null QString compares equal to an empty one, so none passes where the read field is empty.
    const QString none;
    QTest::newRow("GBK in ID3v1") << v1Tag(gbk("七里香"), gbk("周杰伦")) << "七里香"
                                  << "周杰伦";
    QTest::newRow("GBK in ID3v2.3 frames marked ISO-8859-1")
        << tag(3, textFrame(3, "TIT2", 0, gbk("七里香")) + textFrame(3, "TPE1", 0, gbk("周杰伦"))) << "七里香"
        << "周杰伦";
    QTest::newRow("UTF-8 in an ID3v2.3 frame marked ISO-8859-1")
        << tag(3, textFrame(3, "TIT2", 0, "晴天") + textFrame(3, "TPE1", 0, "Café")) << "晴天"
        << "Café";
    QTest::newRow("Latin-1 with accents stays Latin-1")
        << tag(3, textFrame(3, "TIT2", 0, latin1("Crème brûlée")) +
                      textFrame(3, "TPE1", 0, latin1("Mötley Crüe")))
        << "Crème brûlée"
        << "Mötley Crüe";
    QTest::newRow("UTF-16 with a BOM (ID3v2.3)")
        << tag(3, textFrame(3, "TIT2", 1, "\xFF\xFE" + utf16("稻香", false)) +
                      textFrame(3, "TPE1", 1, "\xFE\xFF" + utf16("Mötley", true)))
        << "稻香"
        << "Mötley";
    QTest::newRow("UTF-16 without a BOM (ID3v2.4, big-endian)")
        << tag(4, textFrame(4, "TIT2", 2, utf16("稻香", true))) << "稻香" << none;
    QTest::newRow("UTF-8 in ID3v2.4")
        << tag(4, textFrame(4, "TIT2", 3, "Café 咖啡") + textFrame(4, "TPE1", 3, "晴天")) << "Café 咖啡"
        << "晴天";
    QTest::newRow("GBK in an ID3v2.4 frame marked UTF-8")
        << tag(4, textFrame(4, "TIT2", 3, gbk("七里香"))) << "七里香" << none;
    // The last frame of a kind holds; an earlier, longer one leaves nothing of itself behind it.
    QTest::newRow("a second, shorter frame of the same kind in UTF-16")
        << tag(3, textFrame(3, "TPE1", 0, gbk("七里香") + " " + gbk("周杰伦")) +
                      textFrame(3, "TPE1", 1, "\xFF\xFE" + utf16("周杰伦", false)))
        << none << "周杰伦";
    QTest::newRow("UTF-16 beyond the BMP, a lone surrogate, an odd last byte")
        << tag(3, textFrame(3, "TIT2", 1,
                            "\xFF\xFE" + utf16("𝄞", false) + QByteArray("\x00\xD8", 2) + utf16("A", false) +
                                QByteArray(1, 'B')))
        << "𝄞\uFFFDA\uFFFD" << none;
    QTest::newRow("several strings (ID3v2.4): the first")
        << tag(4, textFrame(4, "TIT2", 3, QByteArray("One\0Two", 7)) +
                      textFrame(4, "TPE1", 1,
                                "\xFF\xFE" + utf16("甲", false) + QByteArray(2, '\0') + "\xFF\xFE" +
                                    utf16("乙", false)))
        << "One" << "甲";
    // ID3v2.2 uses the three-letter ids TT2 and TP1, which frame() writes with a 3-byte size.
    QTest::newRow("GBK in ID3v2.2") << tag(2, textFrame(2, "TT2", 0, gbk("你好")) +
                                                  textFrame(2, "TP1", 0, gbk("周杰伦")))
                                    << "你好"
                                    << "周杰伦";
    QTest::newRow("ID3v2 before ID3v1")
        << tag(3, textFrame(3, "TIT2", 0, "Two")) + v1Tag("One", "Artist One") << "Two" << none;
    // A frame that claims more than the tag holds ends the reading of the tag; what came before stays.
    QTest::newRow("truncated frame") << tag(3, textFrame(3, "TPE1", 0, "Before") +
                                                   frame(3, "TIT2", QByteArray(1, '\0') + "Cut", 100000))
                                     << none << "Before";
    // Cut to the bound at a character's edge: 341 three-byte characters.
    QTest::newRow("over-long frame") << tag(4, textFrame(4, "TIT2", 3, QString(5000, QChar(0x957F)).toUtf8()))
                                     << QString(341, QChar(0x957F)) << none;
    // Encoding byte 9 is none of 0 to 3, so the title is not read.
    QTest::newRow("unknown encoding") << tag(3, textFrame(3, "TIT2", 9, "Unknown")) << none << none;
}

void TestTags::textsReadInEveryVersionAndEncoding()
{
    QFETCH(QByteArray, tags);
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QTemporaryDir folder;
    // An ID3v1 tag goes at the end, any other at the start.
    const bool v1 = tags.startsWith("TAG");
    const qsizetype v1Start = tags.indexOf("TAG", tags.startsWith("ID3") ? 10 : 0);
    // For the row "ID3v2 before ID3v1" this gives the v2 tag, then the audio, then the 128-byte v1
    // tag. Rows with only a v1 tag put it after the audio, and every other row puts its tags
    // before the audio.
    const QByteArray file = v1 ? audio() + tags
                            : v1Start > 0 && tags.mid(v1Start).size() == 128
                                ? tags.left(v1Start) + audio() + tags.mid(v1Start)
                                : tags + audio();
    const QString path = writeFile(folder.filePath(QStringLiteral("track.mp3")), file);
    const std::shared_ptr<const TrackTags> read = readTags(path);
    // A null result means the file had no readable tags and counts as empty fields.
    QCOMPARE(read ? qText(read->title) : QString(), title);
    QCOMPARE(read ? qText(read->artist) : QString(), artist);
}

void TestTags::numbersGenreAndDateOfBothVersions()
{
    QTemporaryDir folder;
    // TRCK "3/12" and TPOS "2/2" must give 3 and 2, the part before the slash. TCON "(17)" is a
    // genre index in parentheses that is expected back as a name.
    const QByteArray v2 = tag(3, textFrame(3, "TIT2", 0, "Title") + textFrame(3, "TALB", 0, gbk("七里香")) +
                                     textFrame(3, "TPE2", 0, gbk("周杰伦")) +
                                     textFrame(3, "TRCK", 0, "3/12") + textFrame(3, "TPOS", 0, "2/2") +
                                     textFrame(3, "TCON", 0, "(17)") + textFrame(3, "TYER", 0, "2004"));
    std::shared_ptr<const TrackTags> tags = readTags(writeFile(folder.filePath("v2.mp3"), v2 + audio()));
    QVERIFY(tags);
    QCOMPARE(qText(tags->album), QStringLiteral("七里香"));
    QCOMPARE(qText(tags->albumArtist), QStringLiteral("周杰伦"));
    QCOMPARE(tags->trackNumber, 3);
    QCOMPARE(tags->discNumber, 2);
    QCOMPARE(qText(tags->genre), QStringLiteral("Rock"));
    QCOMPARE(qText(tags->date), QStringLiteral("2004"));

    // In v2.4 the genre is free text and TDRC holds a full date, and both are expected back
    // unchanged.
    const QByteArray v24 =
        tag(4, textFrame(4, "TCON", 3, "Mandopop") + textFrame(4, "TDRC", 3, "2004-08-03"));
    tags = readTags(writeFile(folder.filePath("v24.mp3"), v24 + audio()));
    QVERIFY(tags);
    QCOMPARE(qText(tags->genre), QStringLiteral("Mandopop"));
    QCOMPARE(qText(tags->date), QStringLiteral("2004-08-03"));

    // Track 7 and genre index 13 go through the ID3v1.1 bytes that v1Tag writes.
    tags = readTags(
        writeFile(folder.filePath("v1.mp3"), audio() + v1Tag("T", "A", gbk("七里香"), "2004", 7, 13)));
    QVERIFY(tags);
    QCOMPARE(qText(tags->album), QStringLiteral("七里香"));
    QCOMPARE(tags->trackNumber, 7);
    QCOMPARE(qText(tags->genre), QStringLiteral("Pop"));
    QCOMPARE(qText(tags->date), QStringLiteral("2004"));

    // A file without tags has none: the panel names it by its file.
    QVERIFY(!readTags(writeFile(folder.filePath("none.mp3"), audio())));
}

void TestTags::coverIsTheFrontPictureElseTheFirst()
{
    QTemporaryDir folder;
    const QByteArray back = pattern(3000, 'b');
    const QByteArray front = pattern(5000, 'f');
    // The back cover (type 4) comes first, yet the front cover (type 3) behind it is the one
    // expected.
    std::shared_ptr<const TrackTags> tags = readTags(writeFile(
        folder.filePath("two.mp3"),
        tag(3, pictureFrame("image/jpeg", 4, back) + pictureFrame("image/png", 3, front)) + audio()));
    QVERIFY(tags);
    QCOMPARE(bytesOf(tags->picture), front);
    QCOMPARE(qText(tags->pictureMimeType), QStringLiteral("image/png"));

    // With only a back cover in the tag, that picture is taken.
    tags = readTags(
        writeFile(folder.filePath("back.mp3"), tag(3, pictureFrame("image/jpeg", 4, back)) + audio()));
    QVERIFY(tags);
    QCOMPARE(bytesOf(tags->picture), back);

    // Above the bound the picture is no cover; the text stays.
    const QByteArray large(qsizetype(TrackTagReader::MaxPictureBytes) + 1, 'x');
    // A picture one byte over MaxPictureBytes is dropped, and the title frame before it is still
    // read.
    tags = readTags(
        writeFile(folder.filePath("large.mp3"),
                  tag(3, textFrame(3, "TIT2", 0, "Large") + pictureFrame("image/jpeg", 3, large)) + audio()));
    QVERIFY(tags);
    QCOMPARE(qText(tags->title), QStringLiteral("Large"));
    QVERIFY(tags->picture.empty());
}

void TestTags::coverBesideTheFileWhenTheTagsHoldNone()
{
    QTemporaryDir folder;
    const QString track =
        writeFile(folder.filePath("track.mp3"), tag(3, textFrame(3, "TIT2", 0, "T")) + audio());
    // A folder and a FIFO under the first two names: neither is a cover, and the FIFO is never waited on.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Cover.JPG")));
    // Opening a FIFO for reading blocks until a writer appears, so a reader that opened it would
    // hang. The mixed-case names also require that Front.Jpg be found.
    QCOMPARE(::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("FOLDER.jpg"))).constData(), 0600), 0);
    const QByteArray front = pattern(4000, 'c');
    writeFile(folder.filePath(QStringLiteral("Front.Jpg")), front);
    std::shared_ptr<const TrackTags> tags;
    QElapsedTimer clock;
    clock.start();
    // The read runs on its own thread so that the main thread can give up after 5 s instead of
    // blocking with it.
    std::thread reader([&tags, track] { tags = readTags(track); });
    while (!tags && clock.elapsed() < 5000)
        std::this_thread::sleep_for(1ms);
    if (!tags) {
        // Unblocks a reader stuck on the FIFO, so that the failure is reported instead of a hang.
        const int fd = ::open(QFile::encodeName(folder.filePath(QStringLiteral("FOLDER.jpg"))).constData(),
                              O_WRONLY | O_NONBLOCK);
        reader.join();
        if (fd >= 0)
            ::close(fd);
        QFAIL("the tags were not read within 5 s");
    }
    reader.join();
    QCOMPARE(bytesOf(tags->picture), front);

    // A picture in the tags comes first.
    const QByteArray embedded = pattern(2000, 'e');
    // Front.Jpg is still beside the track, so getting the embedded bytes shows that the tag's
    // picture wins.
    writeFile(track, tag(3, pictureFrame("image/jpeg", 3, embedded)) + audio());
    tags = readTags(track);
    QVERIFY(tags);
    QCOMPARE(bytesOf(tags->picture), embedded);
}

void TestTags::hugeTagIsNotReadAndTheTrackPlays()
{
    QTemporaryDir folder;
    // A picture of exactly MaxTagBytes plus the frame headers puts the whole tag over MaxTagBytes,
    // so readTags is expected to return null.
    const QByteArray huge =
        tag(3, textFrame(3, "TIT2", 0, "Huge") +
                   pictureFrame("image/jpeg", 3, QByteArray(qsizetype(TrackTagReader::MaxTagBytes), 'p')));
    const QString path = writeFile(folder.filePath("huge.mp3"), huge + audio());
    QVERIFY(!readTags(path));
    Mpg123MediaPlayer player("test");
    player.open(QFile::encodeName(path).toStdString());
    // QTRY_VERIFY keeps processing events and polling until the length is exact or its timeout
    // passes. The fixture is expected to last 5 s even behind the unread tag.
    QTRY_VERIFY(player.lengthIsExact());
    QCOMPARE(player.lengthSeconds(), 5);
    QVERIFY(!player.tags());
}

void TestTags::fiftyMegabytePictureWithALyingSizeHoldsUpNothing()
{
    // 50 MB of picture in a tag whose picture frame claims far more than the tag holds.
    QTemporaryDir folder;
    // 50 << 20 is 52,428,800 bytes, which fits inside the 28-bit syncsafe tag size the header
    // writes.
    const QByteArray picture(50 << 20, '\xAB');
    const QString path = writeFile(
        folder.filePath(QStringLiteral("lying.mp3")),
        tag(3, textFrame(3, "TIT2", 0, "Lying") + pictureFrame("image/jpeg", 3, picture, 0x7FFFFFF)) +
            audio());
    QVERIFY(!path.isEmpty());
    const QString output = folder.filePath(QStringLiteral("out.wav"));

    PlaylistStore store;
    // This player writes its sound to a WAV file, and the size of that file is how the test sees
    // that playback has started.
    Mpg123MediaPlayer media("wav", QFile::encodeName(output).toStdString());
    MainWindow window;
    PlayerApp app(window, store, media);
    QObject service;
    // service only serves as the parent object that the MprisPlayer constructor takes.
    MprisPlayer mpris(&service, app);
    window.show();
    // The click below needs the list laid out on a shown window.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    app.playlist().AddTracks({QFile::encodeName(path).toStdString()});

    QtListBox& list = window.playlistBox();
    QElapsedTimer clock;
    clock.start();
    // The click is delivered synchronously, so clickMs is the time the window spent handling it.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(0)).center());
    const qint64 clickMs = clock.elapsed();
    // While the file loads, the window's thread answers its events and the panel's questions.
    qint64 longestAnswerMs = 0;
    QElapsedTimer loading;
    loading.start();
    // The loop runs until 1.5 s pass or 100,000 bytes of sound are written, whichever comes first.
    while (loading.elapsed() < 1500 && QFileInfo(output).size() < 100000) {
        QElapsedTimer answer;
        answer.start();
        bool answered = false;
        // A zero-delay timer runs only once the event loop gets to it. The time until answered is
        // set, which includes a metadata query like the panel's, is therefore how long the
        // window's thread was busy.
        QTimer::singleShot(0, &window, [&answered] { answered = true; });
        mpris.metadata();
        while (!answered)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        longestAnswerMs = std::max(longestAnswerMs, answer.elapsed());
        // The short sleep leaves the loading thread time between measurements.
        std::this_thread::sleep_for(2ms);
    }
    qInfo("click handled in %lld ms, longest answer while loading %lld ms", clickMs, longestAnswerMs);
    QVERIFY2(clickMs < 50, qPrintable(QStringLiteral("the click took %1 ms").arg(clickMs)));
    QVERIFY2(longestAnswerMs < 50, qPrintable(QStringLiteral("an answer took %1 ms").arg(longestAnswerMs)));
    // If loading ended the loop by timing out, the output is still short and this fails.
    QVERIFY2(QFileInfo(output).size() >= 100000, "the sound did not start");
    QVERIFY(media.positionMs() > 0);
    // Played as without tags: named by its file.
    QCOMPARE(mpris.metadata().value(QStringLiteral("xesam:title")).toString(), QStringLiteral("lying.mp3"));
}

QTEST_MAIN(TestTags)
#include "tst_tags.moc"
