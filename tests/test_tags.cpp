/*
 * Tests key shifting, BPM scaling, bit rate and length estimates, and the copying of tags from an
 * MP3 to its SoX-converted result. Free helpers build and damage tagged MP3 files with TagLib and
 * raw byte edits, then read results back in forms that are easy to compare. initTestCase has to
 * run first, because it makes plain_ and full_, which later data functions copy or read. Each tag
 * test follows the same path: its _data function writes fixture files into temp_, then the test
 * runs SoX on the input, calls CopyTags with a tempo factor and cents, and checks the result's
 * frames, items, version and ID3v1 tag.
 */
#include "engine/soxcommand.h"
#include "engine/audiobitrate.h"
#include "engine/framesasread.h"
#include "engine/keyspelling.h"
#include "engine/tagcopy.h"
#include "toolrun.h"

#include <QtTest>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/chapterframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2synchdata.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/popularimeterframe.h>
#include <taglib/privateframe.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unknownframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>
#include <cmath>
#include <functional>
#include <memory>

using namespace TagLib;

namespace {

// Both directions go through UTF-8; toCString(true) asks TagLib for UTF-8 rather than Latin-1, so
// Cyrillic and accented text survives the round trip.
QString FromTag(const String& text) { return QString::fromUtf8(text.toCString(true)); }
String ToTag(const QString& text) { return String(text.toUtf8().constData(), String::UTF8); }
// The byte overloads copy with an explicit size, so embedded zero bytes and picture data pass
// through unchanged.
QByteArray FromTag(const ByteVector& bytes) { return QByteArray(bytes.data(), int(bytes.size())); }
ByteVector ToTag(const QByteArray& bytes) { return ByteVector(bytes.constData(), unsigned(bytes.size())); }

// Reads the file's tags (to read, not to save), as TagLib does or with another frame factory.
std::unique_ptr<MPEG::File> Open(const QString& path, ID3v2::FrameFactory* factory = ID3v2::FrameFactory::instance())
{
    // The last argument turns off reading audio properties, since callers here only inspect tags.
    return std::make_unique<MPEG::File>(QFile::encodeName(path).constData(), factory, false);
}

QByteArray Content(const QString& path)
{
    // On a file that cannot be opened this returns an empty array rather than failing, so a
    // missing file compares as empty.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void SetContent(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // A short or failed write stops the whole run, because every later check on this file would
    // otherwise fail for an unrelated reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The length SoX decodes. "--ignore-length": SoX takes an MP3's TLEN frame as
// its length, and reads no further.
double DecodedMs(const QString& path)
{
    // Static, so the pattern is built once; it captures the number SoX's stat effect prints after
    // "Length (seconds):".
    static const QRegularExpression length(QStringLiteral("Length \\(seconds\\):\\s+([0-9.]+)"));
    // Seconds become milliseconds, e.g. "2.000000" gives 2000. If the pattern does not match, the
    // empty capture converts to 0.
    return length.match(Sox({"--ignore-length", "--no-glob", path, "-n", "stat"}).output).captured(1).toDouble() * 1000;
}

// 4 s of VBR MP3, which SoX writes with a Xing header in its first frame.
void MakeVbrMp3(const QString& path)
{
    // Two synth effect chains joined by ":" give 2 s of sine and then 2 s of pink noise, which is
    // where the 4 s comes from.
    const ToolRun made = Sox({"-n", "-r", "44100", "-c", "1", "-C", "-2.2", "--no-glob", path, "synth", "2", "sine",
                              "440", ":", "synth", "2", "pinknoise"});
    if (!made.ok)
        qFatal("cannot make %s: %s", qPrintable(path), qPrintable(made.output));
}

// The file's first `share` of bytes, as a full disk leaves it.
void CutShort(const QString& path, double share)
{
    const QByteArray content = Content(path);
    // The size is truncated toward zero: a share of 0.6 of a 10000-byte file keeps the first 6000
    // bytes. The cut can fall inside a frame, and any trailer, such as an ID3v1 tag, is lost.
    SetContent(path, content.left(qsizetype(content.size() * share)));
}

// Time is divided by the tempo factor and rounded to the nearest millisecond; with a factor of 2,
// 1000 ms becomes 500 and 1500 ms becomes 750.
unsigned int Retimed(unsigned int time, int speed) { return unsigned(std::lround(time / TempoFactor(speed))); }

// Stands for picture data: bytes that no text conversion leaves unchanged.
ByteVector PictureBytes(int size, quint32 seed)
{
    // Seeded, so the same size and seed always give the same bytes. Tests rely on this to rebuild
    // the expected picture, for example PictureBytes(3000, 5), and compare it with what the result
    // holds.
    QRandomGenerator random(seed);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    return ToTag(bytes);
}

ID3v2::AttachedPictureFrame* Picture(ID3v2::AttachedPictureFrame::Type type, int size, quint32 seed)
{
    auto* picture = new ID3v2::AttachedPictureFrame;
    picture->setMimeType("image/jpeg");
    picture->setType(type);
    // The seed is part of the description, so seed 5 yields "Обкладинка 5", the text Texts later
    // shows for that APIC frame.
    picture->setDescription(ToTag(QStringLiteral("Обкладинка %1").arg(seed)));
    // UTF-16 is needed for the Cyrillic description; Latin-1 could not hold it.
    picture->setTextEncoding(String::UTF16);
    picture->setPicture(PictureBytes(size, seed));
    return picture;
}

// Latin-1 is the default; callers pass UTF-16 or UTF-8 for titles so the tests can check that each
// encoding is kept.
ID3v2::TextIdentificationFrame* Text(const char* id, const QString& text, String::Type encoding = String::Latin1)
{
    auto* frame = new ID3v2::TextIdentificationFrame(id, encoding);
    frame->setText(ToTag(text));
    return frame;
}

ID3v2::UserTextIdentificationFrame* UserText(const QString& description, const QString& value)
{
    return new ID3v2::UserTextIdentificationFrame(ToTag(description), ToTag(value), String::UTF8);
}

ID3v2::CommentsFrame* Comment(const QString& description, const QString& text)
{
    // One helper serves both the kept comment, which has an empty description, and the "iTunNORM"
    // comment that the copy must drop.
    auto* comment = new ID3v2::CommentsFrame(String::UTF16);
    comment->setLanguage("eng");
    comment->setDescription(ToTag(description));
    comment->setText(ToTag(text));
    return comment;
}

// A frame as ID3v2.4 stores it, for frames TagLib has no class for.
ByteVector FrameBytes(const char* id, const ByteVector& fields)
{
    // This builds the 10-byte v2.4 frame header: the four-character ID, a synchsafe size of the
    // fields alone, and two zero flag bytes, followed by the fields.
    return ByteVector(id) + ID3v2::SynchData::fromUInt(fields.size()) + ByteVector(2, '\0') + fields;
}

// SYTC content: time stamps in ms, tempo 120 at `first`, tempo 265 (two bytes) at `second`.
ByteVector TempoCodes(unsigned int first, unsigned int second)
{
    // The first byte, 2, is the time-stamp format for absolute milliseconds. Each tempo is
    // followed by a 4-byte big-endian time. A tempo of 0xFF followed by 10 means 255 + 10 = 265.
    return ByteVector(1, '\2') + ByteVector(1, char(120)) + ByteVector::fromUInt(first) + ByteVector(1, '\xFF')
         + ByteVector(1, char(10)) + ByteVector::fromUInt(second);
}

// Gives the file an ID3v2 tag of the frames `fill` adds, saved as `version`,
// and with `id3v1` an ID3v1 tag as well.
void WriteTags(const QString& path, const std::function<void(ID3v2::Tag&)>& fill, ID3v2::Version version,
               bool id3v1 = false)
{
    // Audio properties are not read. The file is opened directly instead of through Open because
    // it is written here.
    MPEG::File file(QFile::encodeName(path).constData(), false);
    // Passing true creates an ID3v2 tag if the file has none.
    fill(*file.ID3v2Tag(true));
    int tags = MPEG::File::ID3v2;
    if (id3v1) {
        ID3v1::Tag& tag = *file.ID3v1Tag(true);
        tag.setTitle("Old title");
        tag.setArtist("Old artist");
        tag.setYear(1999);
        tag.setTrack(7);
        tag.setGenreNumber(17);
        tags |= MPEG::File::ID3v1;
    }
    // StripOthers removes every tag type not named in `tags`, so an ID3v1 or APE tag from an
    // earlier step goes unless it is asked for. The version argument lets tests make v2.3 inputs
    // as well as v2.4.
    if (!file.save(tags, File::StripOthers, version, File::DoNotDuplicate))
        qFatal("cannot tag %s", qPrintable(path));
}

// The frames the test puts in to see them go carry this text.
const QString Gone = QStringLiteral("GONE");

// The kinds of frame users' files carry, and frames that must go.
void FillFullTag(ID3v2::Tag& tag)
{
    // The title is UTF-16 and the artist Latin-1, so the byte comparison in conversionKeepsTags
    // catches any re-encoding.
    tag.addFrame(Text("TIT2", QStringLiteral("Пісня — café"), String::UTF16));
    tag.addFrame(Text("TPE1", QStringLiteral("Artist")));
    tag.addFrame(Picture(ID3v2::AttachedPictureFrame::FrontCover, 3000, 1));
    tag.addFrame(Picture(ID3v2::AttachedPictureFrame::BackCover, 2000, 2));
    auto* lyrics = new ID3v2::UnsynchronizedLyricsFrame(String::UTF8);
    lyrics->setLanguage("ukr");
    lyrics->setText(ToTag(QStringLiteral("Ой у лузі\nчервона калина")));
    tag.addFrame(lyrics);
    tag.addFrame(Comment(QString(), QStringLiteral("A comment")));
    // The "Gone" text marks frames the copy must drop; Rendered and the loop in
    // conversionKeepsTags find them by this text rather than by ID.
    tag.addFrame(Comment(QStringLiteral("iTunNORM"), Gone));
    tag.addFrame(UserText(QStringLiteral("MOOD"), QStringLiteral("calm")));
    tag.addFrame(UserText(QStringLiteral("replaygain_track_gain"), Gone));
    tag.addFrame(UserText(QStringLiteral("MP3GAIN_MINMAX"), Gone));
    auto* rating = new ID3v2::PopularimeterFrame;
    rating->setEmail("listener@example.org");
    // Rating and counter are arbitrary non-zero values; the frame only has to come back byte for
    // byte.
    rating->setRating(196);
    rating->setCounter(3);
    tag.addFrame(rating);
    auto* url = new ID3v2::UserUrlLinkFrame(String::Latin1);
    url->setDescription("home");
    url->setUrl("https://example.org/");
    tag.addFrame(url);
    auto* owned = new ID3v2::PrivateFrame;
    owned->setOwner("org.example.player");
    // The private frame carries random bytes, like the pictures, so any text conversion of its
    // data would show.
    owned->setData(PictureBytes(40, 3));
    tag.addFrame(owned);
    // TBPM and TKEY are the values the conversion must rescale or shift; conversionKeepsTags_data
    // lists what each speed and pitch should give.
    tag.addFrame(Text("TBPM", QStringLiteral("120")));
    tag.addFrame(Text("TKEY", QStringLiteral("Am")));
    tag.addFrame(Text("TLEN", QStringLiteral("9999"))); // wrong, but longer: SoX reads as far as TLEN says
    tag.addFrame(Text("TSSE", Gone));
    auto* synced = new ID3v2::SynchronizedLyricsFrame(String::UTF8);
    synced->setLanguage("eng");
    // Absolute millisecond stamps are required here, because the copy is expected to rescale them
    // by the tempo factor.
    synced->setTimestampFormat(ID3v2::SynchronizedLyricsFrame::AbsoluteMilliseconds);
    ID3v2::SynchronizedLyricsFrame::SynchedTextList lines;
    lines.append({1000, "one"});
    lines.append({1500, "two"});
    synced->setSynchedText(lines);
    tag.addFrame(synced);
    // SYTC is stored as raw bytes in an UnknownFrame. FrameBytes supplies its header, so the test
    // can compare the content directly after retiming.
    tag.addFrame(new ID3v2::UnknownFrame(FrameBytes("SYTC", TempoCodes(0, 1000))));
    ID3v2::FrameList chapterTitle;
    chapterTitle.append(Text("TIT2", QStringLiteral("Intro")));
    // The chapter runs from 0 to 1500 ms, with byte offsets 100 and 2000. After conversion the
    // test expects the end time retimed and both offsets set to 0xFFFFFFFF.
    tag.addFrame(new ID3v2::ChapterFrame("ch1", 0, 1500, 100, 2000, chapterTitle));
    tag.addFrame(Text("TCOP", Gone)); // flagged "discard when the file is altered" below
}

// Sets the "discard when the file is altered" flag of an ID3v2.4 frame.
void FlagFileAlterDiscard(const QString& path, const QByteArray& id)
{
    QByteArray content = Content(path);
    // The search starts past the 10-byte tag header. It takes the first match of the ID in the
    // file.
    const qsizetype at = content.indexOf(id, 10);
    // On failure QVERIFY returns from this function, and the file is left unflagged.
    QVERIFY(at > 0);
    // A v2.4 frame header holds 4 ID bytes and 4 size bytes, then the status flag byte at offset
    // 8. Its 0x20 bit is the file-alter-preservation flag, which when set means the frame should
    // be discarded once the file is altered.
    content[at + 8] = char(content[at + 8] | 0x20);
    SetContent(path, content);
}

// The frames as written in the file, for an "unchanged" check: header and
// content. Without the frames put in to go, and those `except`.
QList<QByteArray> Rendered(const ID3v2::Tag& tag, const QList<QByteArray>& except)
{
    QList<QByteArray> rendered;
    // render() includes the frame header, so a change of encoding, flags or content makes the
    // lists differ. Keeping frameList order also makes a reordering fail the comparison.
    for (const ID3v2::Frame* frame : tag.frameList())
        if (!except.contains(FromTag(frame->frameID())) && !FromTag(frame->toString()).contains(Gone))
            rendered.append(FromTag(frame->render()));
    return rendered;
}

QString TextOf(const ID3v2::Tag& tag, const char* id)
{
    const ID3v2::FrameList& frames = tag.frameList(id);
    // Only the first frame of that ID is used. An absent frame gives an empty string, which is how
    // "removed" is expressed in the key column.
    return frames.isEmpty() ? QString() : FromTag(frames.front()->toString());
}

// "ID=value" for every frame of the tag but TLEN, sorted.
QStringList Texts(const ID3v2::Tag& tag)
{
    QStringList texts;
    for (const ID3v2::Frame* frame : tag.frameList())
        if (frame->frameID() != "TLEN")
            texts.append(FromTag(frame->frameID()) + u'=' + FromTag(frame->toString()));
    // Sorting makes the comparison independent of frame order.
    texts.sort();
    return texts;
}

// An ID3v2.2 tag, which TagLib cannot write: title, year, date, time.
QByteArray Id3v22Tag()
{
    QByteArray frames;
    // ID3v2.2 frames use 3-character IDs and a 3-byte size.
    const std::pair<const char*, const char*> texts[] = {{"TT2", "Title"}, {"TYE", "2001"}, {"TDA", "0312"}, {"TIM", "1545"}};
    for (const auto& [id, text] : texts) {
        // The leading zero byte selects Latin-1 as the text encoding.
        const QByteArray content = QByteArray(1, '\0') + text;
        // Two zero bytes plus one size byte form the 3-byte big-endian size; one byte is enough
        // for these short texts.
        frames += QByteArray(id) + char(0) + char(0) + char(content.size()) + content;
    }
    // 64 zero bytes of padding follow the frames.
    frames += QByteArray(64, '\0');
    // The header is "ID3" with major version 2, revision 0 and no flags, then the synchsafe size
    // of frames and padding together.
    return QByteArray("ID3\2\0\0", 6) + FromTag(ID3v2::SynchData::fromUInt(unsigned(frames.size()))) + frames;
}

// The writer bug other readers allow for: ID3v2.4 frame sizes stored as plain
// numbers instead of synchsafe ones.
void WritePlainFrameSizes(const QString& path)
{
    QByteArray content = Content(path);
    // Bytes 6 to 9 of the tag header hold the synchsafe tag size, which excludes the 10-byte
    // header; adding 10 gives the offset where the tag ends.
    const qsizetype end = 10 + ID3v2::SynchData::toUInt(ToTag(content.mid(6, 4)));
    // The walk stops at the end of the tag or at a zero byte, which marks the start of padding.
    for (qsizetype at = 10; at < end && content[at] != 0;) {
        // The true size is read as synchsafe before it is overwritten, and the walk advances by
        // it. For 300 bytes, synchsafe 00 00 02 2C becomes plain 00 00 01 2C.
        const unsigned int size = ID3v2::SynchData::toUInt(ToTag(content.mid(at + 4, 4)));
        content.replace(at + 4, 4, FromTag(ByteVector::fromUInt(size)));
        at += 10 + size;
    }
    SetContent(path, content);
}

ID3v2::UnsynchronizedLyricsFrame* Lyrics(const QString& text)
{
    // Latin-1, so each character of the text is one byte, which the size arithmetic in
    // damagedTagsKeepWhatIsRead_data relies on.
    auto* lyrics = new ID3v2::UnsynchronizedLyricsFrame(String::Latin1);
    lyrics->setLanguage("eng");
    lyrics->setText(ToTag(text));
    return lyrics;
}

// An APE tag after the audio, as rippers write it, beside any ID3 tags the file has.
void WriteApeTag(const QString& path, const ByteVector& cover)
{
    MPEG::File file(QFile::encodeName(path).constData(), false);
    // Passing true creates an APE tag if there is none.
    APE::Tag& tag = *file.APETag(true);
    tag.setItem("Title", APE::Item("Title", ToTag(QStringLiteral("Пісня"))));
    StringList artists;
    artists.append("One");
    artists.append("Two");
    // A multi-valued item; Items shows it as "One|Two".
    tag.setItem("Artist", APE::Item("Artist", artists));
    tag.setItem("BPM", APE::Item("BPM", "120"));
    tag.setItem("initialKey", APE::Item("initialKey", "C major"));
    // The replay-gain and MP3GAIN items are absent from apeTagKept_data's expected list, so the
    // copy must drop them while keeping the rest.
    tag.setItem("replaygain_track_gain", APE::Item("replaygain_track_gain", "-3.2 dB"));
    tag.setItem("REPLAYGAIN_ALBUM_PEAK", APE::Item("REPLAYGAIN_ALBUM_PEAK", "0.9"));
    tag.setItem("MP3GAIN_MINMAX", APE::Item("MP3GAIN_MINMAX", "120,180"));
    // The final true makes this a binary item, which Items reports by its size.
    tag.setItem("Cover Art (Front)", APE::Item("Cover Art (Front)", cover, true));
    // StripNone leaves any ID3v2 and ID3v1 tags in place, so a file can carry all three tag types.
    if (!file.save(MPEG::File::APE, File::StripNone))
        qFatal("cannot tag %s", qPrintable(path));
}

// "Key=value" for each item, values joined by "|"; binary items by size.
QStringList Items(const APE::Tag& tag)
{
    QStringList items;
    // itemListMap is keyed in upper case, as the "COVER ART (FRONT)" lookup in apeTagKept shows,
    // so the line uses item.key() to keep the name as written.
    for (const auto& [name, item] : tag.itemListMap()) {
        // Binary values are reported by their length only, because the bytes are not text;
        // apeTagKept compares the picture bytes separately.
        const QString value = item.type() == APE::Item::Binary
                                  ? QStringLiteral("%1 bytes").arg(item.binaryData().size())
                                  : FromTag(item.values().toString("|"));
        items.append(FromTag(item.key()) + u'=' + value);
    }
    items.sort();
    return items;
}

} // namespace

// Qt Test runs each private slot once per row of its _data slot. Fixture files live in temp_ and
// are built by initTestCase and by the _data functions.
class TestTags : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void shiftedKey_data();
    void shiftedKey();
    void scaledBpm_data();
    void scaledBpm();

    void audioBitRate_data();
    void audioBitRate();
    void audioLength_data();
    void audioLength();

    void conversionKeepsTags_data();
    void conversionKeepsTags();
    void versionAndId3v1Kept_data();
    void versionAndId3v1Kept();
    void damagedTagsKeepWhatIsRead_data();
    void damagedTagsKeepWhatIsRead();
    void apeTagKept_data();
    void apeTagKept();

private:
    // Every file the tests make goes inside temp_, which removes them when the test object is
    // destroyed.
    QString path(const QString& name) const { return temp_.filePath(name); }
    QTemporaryDir temp_;
    QString plain_; // 2 s of untagged MP3
    QString full_;  // the same with every kind of frame
};

void TestTags::initTestCase()
{
    QVERIFY(temp_.isValid());
    plain_ = path(QStringLiteral("plain.mp3"));
    // plain_ is the untagged source that most fixtures are copied from, so it has to exist before
    // any _data function runs.
    MakeMp3(plain_, 2);
    full_ = path(QStringLiteral("full.mp3"));
    QVERIFY(QFile::copy(plain_, full_));
    // The tag is written with TagLib first; the discard flag is then set by editing bytes, because
    // it is not set through TagLib here.
    WriteTags(full_, FillFullTag, ID3v2::v4);
    FlagFileAlterDiscard(full_, "TCOP");
}

void TestTags::shiftedKey_data()
{
    // Cents are hundredths of a semitone, so 100 is a semitone and 200 a tone. An empty expected
    // text means the key is removed.
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("cents");
    QTest::addColumn<QString>("shifted");
    QTest::newRow("Am up a tone") << "Am" << 200 << "Bm";
    QTest::newRow("sharps by default") << "C" << 100 << "C#";
    QTest::newRow("flat to natural") << "Eb" << 100 << "E";
    QTest::newRow("flat up a tone") << "Eb" << 200 << "F";
    QTest::newRow("flat down") << "Bb" << -100 << "A";
    QTest::newRow("flats stay flats") << "Ebm" << -200 << "Dbm";
    QTest::newRow("sharp up") << "F#" << 300 << "A";
    QTest::newRow("over B") << "B" << 100 << "C";
    QTest::newRow("under C") << "C" << -100 << "B";
    QTest::newRow("off-key stays") << "o" << 300 << "o";
    // 150 cents is not a whole number of semitones, so no key can be spelled and the key is
    // removed.
    QTest::newRow("part of a semitone") << "Am" << 150 << "";
    QTest::newRow("off-key, part of a semitone") << "o" << 150 << "";
    QTest::newRow("empty") << "" << 100 << "";
    // With no pitch change the text is returned as it is, even an unreadable mode name that row
    // 403 removes once the pitch changes.
    QTest::newRow("no pitch change keeps any text") << "Dorian" << 0 << "Dorian";

    // Other spellings, a tone up: the tonic moves, the rest stays as written.
    QTest::newRow("major spelled out") << "C major" << 200 << "D major";
    QTest::newRow("minor spelled out") << "D minor" << 200 << "E minor";
    QTest::newRow("capitals kept") << "F# Major" << 200 << "G# Major";
    QTest::newRow("small tonic") << "f#m" << 200 << "g#m";
    QTest::newRow("min, flat") << "Dbmin" << 200 << "Ebmin";
    QTest::newRow("maj") << "Amaj" << 200 << "Bmaj";
    QTest::newRow("signs") << "E\u266D minor" << 200 << "F minor";
    QTest::newRow("sharp sign") << "C\u266F" << 200 << "D\u266F";
    QTest::newRow("flat sign") << "A\u266D" << 200 << "B\u266D";
    QTest::newRow("both names") << "G#m/Abm" << 200 << "A#m/Bbm";
    // G#m and Abm both move up a semitone to Am, so the two names collapse into one.
    QTest::newRow("both names, one key left") << "G#m/Abm" << 100 << "Am";
    // On the Camelot wheel each semitone moves 7 places modulo 12: 8 + 2 × 7 = 22, which wraps to
    // 10. Likewise 12B + 7 = 19 → 7B, and 1A − 7 → 6A.
    QTest::newRow("Camelot major") << "8B" << 200 << "10B";
    QTest::newRow("Camelot minor") << "1A" << 200 << "3A";
    QTest::newRow("Camelot over 12") << "12B" << 100 << "7B";
    QTest::newRow("Camelot down") << "1A" << -100 << "6A";
    QTest::newRow("Open Key major") << "1d" << 200 << "3d";
    QTest::newRow("Open Key minor") << "8m" << 200 << "10m";
    // Open Key numbers move the same 7 per semitone: 3 − 5 × 7 = −32, which is 4 modulo 12, so 3m
    // becomes 4m.
    QTest::newRow("Open Key down 5") << "3m" << -500 << "4m";

    // Removed: not a key this reads.
    QTest::newRow("a mode") << "Dorian" << 200 << "";
    QTest::newRow("no such Camelot number") << "13A" << 200 << "";
    QTest::newRow("no such Camelot letter") << "8C" << 200 << "";
    QTest::newRow("German H") << "H" << 200 << "";
    QTest::newRow("two notations") << "Cm/5A" << 200 << "";
    QTest::newRow("a word after") << "C major key" << 200 << "";

    // A whole octave leaves any text as it was.
    QTest::newRow("octave") << "Am" << -1200 << "Am";
    QTest::newRow("octave, spelled out") << "C major" << 1200 << "C major";
    QTest::newRow("octave, both names") << "G#m/Abm" << 1200 << "G#m/Abm";
    QTest::newRow("octave, Camelot") << "8B" << -1200 << "8B";
    QTest::newRow("octave, Open Key") << "1d" << 1200 << "1d";
    QTest::newRow("octave, unreadable") << "Dorian" << 1200 << "Dorian";
}

void TestTags::shiftedKey()
{
    QFETCH(QString, key);
    QFETCH(int, cents);
    QFETCH(QString, shifted);
    QCOMPARE(ShiftedKey(key, cents), shifted);
}

void TestTags::scaledBpm_data()
{
    QTest::addColumn<QString>("bpm");
    QTest::addColumn<double>("factor");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QString>("scaled");
    QTest::newRow("speed 2") << "120" << 2.0 << false << "240";
    // 98.5 × 0.5 = 49.25, which comes out as "49".
    QTest::newRow("speed -2, rounded") << "98.5" << 0.5 << false << "49";
    // 120 becoming 40 is what a factor of one third gives.
    QTest::newRow("speed -3") << "120" << TempoFactor(-3) << false << "40";
    QTest::newRow("no tempo change keeps a fraction") << "98.5" << 1.0 << false << "98.5";
    QTest::newRow("no tempo change keeps any text") << "fast" << 1.0 << false << "fast";
    QTest::newRow("not a number") << "fast" << 2.0 << true << "";
    QTest::newRow("empty") << "" << 2.0 << true << "";
    // A negative BPM is treated like non-numeric text and removed.
    QTest::newRow("negative") << "-120" << 2.0 << true << "";
}

void TestTags::scaledBpm()
{
    QFETCH(QString, bpm);
    QFETCH(double, factor);
    QFETCH(bool, removed);
    QFETCH(QString, scaled);
    const std::optional<QString> result = ScaledBpm(bpm, factor);
    // An empty optional means the BPM frame is removed.
    QCOMPARE(!result, removed);
    if (result)
        QCOMPARE(*result, scaled);
}

void TestTags::audioBitRate_data()
{
    QTest::addColumn<QString>("file");
    // The file is tagged as v2.4 with the large cover, so an estimate that counts the tag's bytes
    // would come out several times too high.
    QTest::addColumn<int>("kbps"); // 0: no MPEG audio

    // A 300 KB cover makes the file's average rate several times the audio's.
    const auto withCover = [](ID3v2::Tag& tag) { tag.addFrame(Picture(ID3v2::AttachedPictureFrame::FrontCover, 300000, 4)); };
    const QString cbr = path(QStringLiteral("cbr.mp3"));
    MakeMp3(cbr, 1, 128);
    WriteTags(cbr, withCover, ID3v2::v4);
    QTest::newRow("CBR 128k with a large cover") << cbr << 128;

    // SoX writes VBR with a Xing header; without its first frame the header is
    // gone, and the first frame's rate is not the average. The encoder's own count
    // in that header gives the average to expect.
    const QString vbr = path(QStringLiteral("vbr.mp3"));
    // The tag is added only after the first frame is cut out. Cutting first keeps the offsets
    // below pointing into untagged audio.
    MakeVbrMp3(vbr);
    int average = 0;
    QByteArray content = Content(vbr);
    {
        MPEG::File file(QFile::encodeName(vbr).constData());
        // The fixture only makes sense if SoX wrote a Xing header, so its absence fails here.
        QVERIFY(file.audioProperties()->xingHeader());
        // With a Xing header, TagLib's bit rate comes from the header's counts, which makes it the
        // average to expect once that header is gone.
        average = file.audioProperties()->bitrate();
        // The file is scoped so it is closed before SetContent rewrites its bytes.
        const long first = file.firstFrameOffset();
        const MPEG::Header xingFrame(&file, first, false);
        // If the first frame's rate equalled the average, dropping the header would not
        // distinguish a first-frame estimate from an average one.
        QVERIFY(average != xingFrame.bitrate());
        content.remove(first, xingFrame.frameLength());
    }
    SetContent(vbr, content);
    WriteTags(vbr, withCover, ID3v2::v3);
    QTest::newRow("VBR without a Xing header, with a large cover") << vbr << average;

    const QString text = path(QStringLiteral("text.mp3"));
    // 10000 bytes of text with no MPEG frames in them.
    SetContent(text, QByteArray("not audio\n").repeated(1000));
    QTest::newRow("text") << text << 0;
    // This file is never created.
    QTest::newRow("missing") << path(QStringLiteral("missing.mp3")) << 0;
}

void TestTags::audioBitRate()
{
    QFETCH(QString, file);
    QFETCH(int, kbps);
    const std::optional<int> rate = AudioBitRate(file);
    if (kbps == 0) {
        QVERIFY(!rate);
        return;
    }
    QVERIFY(rate);
    // A tolerance of 1 kbps allows for rounding; the message prints both values on failure.
    QVERIFY2(std::abs(*rate - kbps) <= 1, qPrintable(QStringLiteral("%1 for %2").arg(*rate).arg(kbps)));
}

void TestTags::audioLength_data()
{
    QTest::addColumn<QString>("file");

    const QString longTlen = path(QStringLiteral("long TLEN.mp3"));
    QVERIFY(QFile::copy(plain_, longTlen));
    // The v2.4 tag claims 9999 ms, far beyond the 2 s of audio, and an ID3v1 tag is added at the
    // end.
    WriteTags(longTlen, [](ID3v2::Tag& tag) { tag.addFrame(Text("TLEN", QStringLiteral("9999"))); }, ID3v2::v4, true);
    QTest::newRow("TLEN longer than the audio") << longTlen;

    const QString cbr = path(QStringLiteral("cut cbr.mp3"));
    QVERIFY(QFile::copy(longTlen, cbr));
    // Keeping 60% drops the ID3v1 trailer and part of the audio, while TLEN still claims 9999.
    CutShort(cbr, 0.6);
    QTest::newRow("CBR cut short") << cbr;

    const QString vbr = path(QStringLiteral("cut vbr.mp3"));
    MakeVbrMp3(vbr);
    // Half the frames are gone, but the Xing header still counts all of them, so a length taken
    // from it would be about twice too long.
    CutShort(vbr, 0.5);
    QTest::newRow("VBR cut short, its Xing header counting all") << vbr;
}

void TestTags::audioLength()
{
    QFETCH(QString, file);
    const std::optional<qint64> length = AudioLengthMs(file);
    QVERIFY(length);
    // The estimate must be within 50 ms of what SoX actually decodes.
    QVERIFY2(std::abs(*length - DecodedMs(file)) <= 50, qPrintable(QStringLiteral("%1 ms, decoded %2 ms").arg(*length).arg(DecodedMs(file))));
}

void TestTags::conversionKeepsTags_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("pitch");
    // bpm and key are the texts expected after conversion; pitch is given in tenths of a semitone,
    // as the pitch * 10 passed to CopyTags shows.
    QTest::addColumn<QString>("bpm");
    QTest::addColumn<QString>("key"); // empty: removed
    QTest::newRow("speed 2") << 2 << 0 << "240" << "Am";
    // Speed -2 halves the tempo (120 → 60), and pitch 20 is 200 cents, moving Am up to Bm.
    QTest::newRow("speed -2, pitch a tone up") << -2 << 20 << "60" << "Bm";
    // Pitch 15 is 150 cents, not a whole semitone, so TKEY is removed.
    QTest::newRow("pitch a semitone and a half") << 0 << 15 << "120" << "";
    // Pitch -120 is −1200 cents, a full octave, so the key stays Am; speed 3 gives 360.
    QTest::newRow("speed 3, pitch an octave down") << 3 << -120 << "360" << "Am";
}

void TestTags::conversionKeepsTags()
{
    QFETCH(int, speed);
    QFETCH(int, pitch);
    QFETCH(QString, bpm);
    QFETCH(QString, key);
    const QString result = path(QStringLiteral("result %1 %2.mp3").arg(speed).arg(pitch));
    const ToolRun run = Sox(ConversionArguments(full_, QString(), result, speed, pitch));
    QVERIFY2(run.ok, qPrintable(run.output));
    // The input is read before copying so the check below can prove CopyTags does not touch the
    // source file.
    const QByteArray input = Content(full_);

    // The tempo factor rescales the BPM and the time stamps; pitch × 10 gives cents for the key.
    const TagCopyOutcome outcome = CopyTags(full_, result, {TempoFactor(speed), pitch * 10});
    QVERIFY2(outcome.kept, qPrintable(outcome.reason));
    QCOMPARE(Content(full_), input);

    const auto in = Open(full_);
    const auto out = Open(result);
    QVERIFY(out->hasID3v2Tag());
    // full_ has no ID3v1 tag, so the result must not gain one.
    QVERIFY(!out->hasID3v1Tag());
    const ID3v2::Tag& tag = *out->ID3v2Tag();
    QCOMPARE(tag.header()->majorVersion(), 4u);
    QCOMPARE(TextOf(tag, "TBPM"), bpm);
    QCOMPARE(TextOf(tag, "TKEY"), key);
    // TLEN must be rewritten from 9999 to the result's decoded length, within 50 ms.
    QVERIFY(std::abs(TextOf(tag, "TLEN").toInt() - DecodedMs(result)) <= 50);
    QVERIFY(tag.frameList("TSSE").isEmpty()); // SoX's
    // No frame marked "Gone" may survive: not the iTunNORM comment, the replay-gain TXXX frames,
    // the discard-flagged TCOP, or TSSE.
    for (const ID3v2::Frame* frame : tag.frameList())
        QVERIFY2(!FromTag(frame->toString()).contains(Gone), FromTag(frame->frameID()).constData());

    // Reference dynamic_casts throw std::bad_cast if the frame has the wrong class, which fails
    // the test.
    const auto& synced = dynamic_cast<const ID3v2::SynchronizedLyricsFrame&>(*tag.frameList("SYLT").front());
    QCOMPARE(synced.synchedText()[0].time, Retimed(1000, speed));
    QCOMPARE(synced.synchedText()[1].time, Retimed(1500, speed));
    const auto& tempo = dynamic_cast<const ID3v2::UnknownFrame&>(*tag.frameList("SYTC").front());
    // Only the second time stamp moves; the tempo bytes must stay unchanged.
    QCOMPARE(FromTag(tempo.data()), FromTag(TempoCodes(0, Retimed(1000, speed))));
    const auto& chapter = dynamic_cast<const ID3v2::ChapterFrame&>(*tag.frameList("CHAP").front());
    QCOMPARE(chapter.startTime(), 0u);
    QCOMPARE(chapter.endTime(), Retimed(1500, speed));
    // 0xFFFFFFFF is the ID3v2 chapter value for "no byte offset"; the input's offsets of 100 and
    // 2000 point into the old audio.
    QCOMPARE(chapter.startOffset(), 0xFFFFFFFFu);
    QCOMPARE(chapter.endOffset(), 0xFFFFFFFFu);
    QCOMPARE(FromTag(chapter.embeddedFrameList("TIT2").front()->toString()), QStringLiteral("Intro"));

    // Everything else as it was, byte for byte: encodings, pictures, order.
    const QList<QByteArray> corrected{"TLEN", "TBPM", "TKEY", "SYLT", "SYTC", "CHAP"};
    QCOMPARE(Rendered(tag, corrected), Rendered(*in->ID3v2Tag(), corrected));
    // Both pictures must survive, not only the front cover.
    QCOMPARE(tag.frameList("APIC").size(), 2u);
}

void TestTags::versionAndId3v1Kept_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<unsigned int>("version");
    QTest::addColumn<bool>("id3v1");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<int>("titleEncoding");

    // 2.3 frames that TagLib would turn into 2.4 ones or drop.
    const QString v23 = path(QStringLiteral("v23.mp3"));
    QVERIFY(QFile::copy(plain_, v23));
    WriteTags(v23, [](ID3v2::Tag& tag) {
        tag.addFrame(Text("TIT2", QStringLiteral("Пісня — café"), String::UTF16));
        tag.addFrame(Text("TYER", QStringLiteral("2001")));
        tag.addFrame(Text("TDAT", QStringLiteral("0312")));
        tag.addFrame(Text("TRDA", QStringLiteral("December 3rd")));
        tag.addFrame(Text("RVAD", Gone));
    }, ID3v2::v3);
    // RVAD is missing from the expected list, so the copy drops it while the other 2.3 frames keep
    // their IDs and the file stays at version 3.
    QTest::newRow("2.3, no ID3v1") << v23 << 3u << false
        << QStringList{"TDAT=0312", "TIT2=Пісня — café", "TRDA=December 3rd", "TYER=2001"} << int(String::UTF16);

    const QString v24 = path(QStringLiteral("v24.mp3"));
    QVERIFY(QFile::copy(plain_, v24));
    WriteTags(v24, [](ID3v2::Tag& tag) {
        tag.addFrame(Text("TIT2", QStringLiteral("Пісня — café"), String::UTF8));
        // TDRC is the v2.4 date frame; this input also gets an ID3v1 tag.
        tag.addFrame(Text("TDRC", QStringLiteral("2001-12-03")));
    }, ID3v2::v4, true);
    QTest::newRow("2.4 and ID3v1") << v24 << 4u << true
        << QStringList{"TDRC=2001-12-03", "TIT2=Пісня — café"} << int(String::UTF8);

    const QString v22 = path(QStringLiteral("v22.mp3"));
    SetContent(v22, Id3v22Tag() + Content(plain_));
    // TagLib cannot write 2.2, so the result is expected as v2.3 with four-character IDs:
    // TT2→TIT2, TYE→TYER, TDA→TDAT, TIM→TIME.
    QTest::newRow("2.2 as 2.3") << v22 << 3u << false
        << QStringList{"TDAT=0312", "TIME=1545", "TIT2=Title", "TYER=2001"} << int(String::Latin1);
}

void TestTags::versionAndId3v1Kept()
{
    QFETCH(QString, input);
    QFETCH(unsigned int, version);
    QFETCH(bool, id3v1);
    QFETCH(QStringList, frames);
    QFETCH(int, titleEncoding);
    const QString result = input + QStringLiteral(".out.mp3");
    // Speed 2 with no pitch change; the factor 2.0 below matches it directly.
    const ToolRun run = Sox(ConversionArguments(input, QString(), result, 2, 0));
    QVERIFY2(run.ok, qPrintable(run.output));

    const TagCopyOutcome outcome = CopyTags(input, result, {2.0, 0});
    QVERIFY2(outcome.kept, qPrintable(outcome.reason));

    // The result is read with FramesAsRead's factory instead of TagLib's default, since the
    // default one would convert or drop the 2.3 frames compared below.
    const auto out = Open(result, FramesAsRead::instance());
    QVERIFY(out->hasID3v2Tag());
    const ID3v2::Tag& tag = *out->ID3v2Tag();
    QCOMPARE(tag.header()->majorVersion(), version);
    QCOMPARE(Texts(tag), frames);
    // Only TLEN's presence is checked here; its value depends on the decoded length.
    QVERIFY(!TextOf(tag, "TLEN").isEmpty());
    const auto& title = dynamic_cast<const ID3v2::TextIdentificationFrame&>(*tag.frameList("TIT2").front());
    // The title must keep its input encoding: UTF-16, UTF-8 or Latin-1 depending on the row.
    QCOMPARE(int(title.textEncoding()), titleEncoding);

    QCOMPARE(out->hasID3v1Tag(), id3v1);
    if (id3v1) {
        const ID3v1::Tag& old = *out->ID3v1Tag();
        QCOMPARE(FromTag(old.title()), QStringLiteral("Old title"));
        QCOMPARE(FromTag(old.artist()), QStringLiteral("Old artist"));
        QCOMPARE(old.year(), 1999u);
        QCOMPARE(old.track(), 7u);
        QCOMPARE(old.genreNumber(), 17u);
    }
}

void TestTags::damagedTagsKeepWhatIsRead_data()
{
    QTest::addColumn<QString>("input");
    // frames and id3v1 describe the result; warning must equal CopyTags' reason exactly, and kept
    // is true only when it is empty.
    QTest::addColumn<QStringList>("frames"); // none: the result has no ID3v2 tag
    QTest::addColumn<bool>("id3v1");
    QTest::addColumn<QString>("warning");    // empty: everything kept

    // Plain sizes, and the last frame before the padding longer than 127 bytes
    // with no size byte of 0x80 or more: TagLib alone cuts that frame short.
    const QString plainSizes = path(QStringLiteral("plain sizes.mp3"));
    QVERIFY(QFile::copy(plain_, plainSizes));
    // 295 letters, 1 encoding byte, 3 language bytes and the empty description's terminator make
    // 300 bytes. Neither size byte is 0x80 or more, so the plain size looks like a valid synchsafe
    // one: TagLib reads 00 00 01 2C as 1 × 128 + 44 = 172.
    const QString lyrics(295, u'l'); // 300 bytes with encoding and language: size 00 00 01 2C
    WriteTags(plainSizes, [&lyrics](ID3v2::Tag& tag) {
        tag.addFrame(Text("TIT2", QStringLiteral("Title")));
        tag.addFrame(Picture(ID3v2::AttachedPictureFrame::FrontCover, 3000, 5));
        tag.addFrame(Lyrics(lyrics));
    }, ID3v2::v4);
    WritePlainFrameSizes(plainSizes);
    // This confirms the damage took effect: plain TagLib reads fewer lyrics characters than were
    // written.
    QVERIFY(TextOf(*Open(plainSizes)->ID3v2Tag(), "USLT").size() < lyrics.size());
    // The copy must recover the full 295-character lyrics and the whole picture, with no warning.
    QTest::newRow("2.4 with plain frame sizes")
        << plainSizes << QStringList{"APIC=Обкладинка 5 [image/jpeg]", "TIT2=Title", "USLT=" + lyrics} << false << "";

    // A writer that shrank the tag left bytes of the old one in the padding.
    const QString leftover = path(QStringLiteral("leftover padding.mp3"));
    QVERIFY(QFile::copy(plain_, leftover));
    WriteTags(leftover, [](ID3v2::Tag& tag) {
        tag.addFrame(Text("TIT2", QStringLiteral("Title")));
        tag.addFrame(Text("TPE1", QStringLiteral("Artist")));
    }, ID3v2::v3);
    QByteArray content = Content(leftover);
    // Padding starts right after the artist text; the comparison confirms at least 40 zero bytes
    // are there.
    const qsizetype padding = content.indexOf("Artist") + 6;
    QCOMPARE(content.mid(padding, 40), QByteArray(40, '\0'));
    // 20 bytes shaped like a v2.3 TALB frame are put 7 bytes into the padding. The expected list
    // leaves it out, so reading has to stop at the first padding byte.
    content.replace(padding + 7, 20, QByteArray("TALB\0\0\0\x0a\0\0\0Old album", 20));
    SetContent(leftover, content);
    QTest::newRow("2.3 with leftover bytes in the padding")
        << leftover << QStringList{"TIT2=Title", "TPE1=Artist"} << false << "";

    // A frame ID TagLib refuses: it reads the frames before it and stops there.
    const QString partWay = path(QStringLiteral("damaged part-way.mp3"));
    QVERIFY(QFile::copy(plain_, partWay));
    WriteTags(partWay, [](ID3v2::Tag& tag) {
        tag.addFrame(Text("TIT2", QStringLiteral("Title")));
        tag.addFrame(Text("TPE1", QStringLiteral("Artist")));
        tag.addFrame(Lyrics(QStringLiteral("Words")));
        tag.addFrame(Text("TALB", QStringLiteral("Album")));
    }, ID3v2::v4, true);
    content = Content(partWay);
    // "us\1t" is four bytes, like "USLT", so the layout is unchanged; only the ID now holds a
    // control character.
    content.replace(content.indexOf("USLT"), 4, "us\1t");
    SetContent(partWay, content);
    // The frames after the bad ID are lost, the ID3v1 tag is kept, and the reason says some tags
    // were not kept.
    QTest::newRow("damaged part-way")
        << partWay << QStringList{"TIT2=Title", "TPE1=Artist"} << true << "some tags not kept: its ID3v2 tag is damaged";

    // The only frame claims more bytes than the tag holds.
    const QString nothing = path(QStringLiteral("damaged first frame.mp3"));
    // A tag header and a TIT2 frame header are followed by ten filler bytes and then the plain
    // audio.
    SetContent(nothing, QByteArray("ID3\4\0\0\0\0\0\x14TIT2\0\0\x7f\x7f\0\0", 20) + QByteArray(10, 'x') + Content(plain_));
    // No frame can be read, so the result must have no ID3v2 tag and the warning says tags were
    // not kept.
    QTest::newRow("damaged at the first frame") << nothing << QStringList() << false << "tags not kept: its ID3v2 tag is damaged";
}

void TestTags::damagedTagsKeepWhatIsRead()
{
    QFETCH(QString, input);
    QFETCH(QStringList, frames);
    QFETCH(bool, id3v1);
    QFETCH(QString, warning);
    const QString result = input + QStringLiteral(".out.mp3");
    const ToolRun run = Sox(ConversionArguments(input, QString(), result, 2, 0));
    QVERIFY2(run.ok, qPrintable(run.output));
    const QByteArray content = Content(input);

    const TagCopyOutcome outcome = CopyTags(input, result, {2.0, 0});
    QCOMPARE(outcome.reason, warning);
    QCOMPARE(outcome.kept, warning.isEmpty());
    // Even for damaged input, the source file must be left exactly as it was.
    QCOMPARE(Content(input), content);

    const auto out = Open(result, FramesAsRead::instance());
    QCOMPARE(out->hasID3v2Tag(), !frames.isEmpty());
    if (out->hasID3v2Tag()) {
        QCOMPARE(Texts(*out->ID3v2Tag()), frames);
        QVERIFY(!TextOf(*out->ID3v2Tag(), "TLEN").isEmpty());
        for (const ID3v2::Frame* frame : out->ID3v2Tag()->frameList("APIC"))
            QCOMPARE(FromTag(dynamic_cast<const ID3v2::AttachedPictureFrame&>(*frame).picture()), FromTag(PictureBytes(3000, 5)));
    }
    QCOMPARE(out->hasID3v1Tag(), id3v1);
}

void TestTags::apeTagKept_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("id3");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("warning"); // empty: everything kept
    // BPM 120 becomes 240 and C major becomes D major for speed 2 and 200 cents. The replay-gain
    // and MP3GAIN items do not appear, so they are dropped. The list is in sorted order, with
    // capitals before small letters.
    const QStringList items{"Artist=One|Two", "BPM=240", "Cover Art (Front)=1100000 bytes", "Title=Пісня",
                            "initialKey=D major"};

    const QString apeOnly = path(QStringLiteral("ape only.mp3"));
    QVERIFY(QFile::copy(plain_, apeOnly));
    WriteApeTag(apeOnly, PictureBytes(1100000, 6));
    QTest::newRow("APE only") << apeOnly << false << items << "";

    const QString all = path(QStringLiteral("ape and id3.mp3"));
    QVERIFY(QFile::copy(plain_, all));
    WriteTags(all, [](ID3v2::Tag& tag) {
        tag.addFrame(Text("TIT2", QStringLiteral("Title")));
        tag.addFrame(Text("TBPM", QStringLiteral("120")));
        tag.addFrame(Text("TKEY", QStringLiteral("C")));
    }, ID3v2::v3, true);
    // The APE tag is written after the ID3 tags; WriteApeTag's StripNone keeps them.
    WriteApeTag(all, PictureBytes(1100000, 6));
    QTest::newRow("APE, ID3v2 and ID3v1") << all << true << items << "";

    // An item name TagLib refuses: it skips that item.
    const QString damaged = path(QStringLiteral("damaged ape.mp3"));
    QByteArray content = Content(apeOnly);
    // The item key is followed by a zero byte, which is why the search includes it. Five bytes are
    // replaced with five, so sizes still match.
    content.replace(content.lastIndexOf(QByteArray("Title\0", 6)), 5, "Ti\1le");
    SetContent(damaged, content);
    // Index 3 of the sorted list is "Title=Пісня", the item whose key was damaged.
    QTest::newRow("APE damaged") << damaged << false << items.mid(0, 3) + items.mid(4)
                                 << "some tags not kept: its APE tag is damaged";
}

void TestTags::apeTagKept()
{
    QFETCH(QString, input);
    QFETCH(bool, id3);
    QFETCH(QStringList, items);
    QFETCH(QString, warning);
    const QString result = input + QStringLiteral(".out.mp3");
    // Pitch 20 here matches the 200 cents passed to CopyTags below.
    const ToolRun run = Sox(ConversionArguments(input, QString(), result, 2, 20));
    QVERIFY2(run.ok, qPrintable(run.output));

    const TagCopyOutcome outcome = CopyTags(input, result, {2.0, 200});
    QCOMPARE(outcome.reason, warning);
    QCOMPARE(outcome.kept, warning.isEmpty());

    const auto out = Open(result);
    QVERIFY(out->hasAPETag());
    const APE::Tag& ape = *out->APETag();
    QCOMPARE(Items(ape), items);
    // Looked up by the upper-case key; the cover bytes must match the seed-6 picture exactly.
    QCOMPARE(FromTag(ape.itemListMap()["COVER ART (FRONT)"].binaryData()), FromTag(PictureBytes(1100000, 6)));

    QCOMPARE(out->hasID3v2Tag(), id3);
    // ID3v2 and ID3v1 are expected together, since the only input with ID3 tags has both.
    QCOMPARE(out->hasID3v1Tag(), id3);
    if (id3) {
        const ID3v2::Tag& tag = *out->ID3v2Tag();
        QCOMPARE(tag.header()->majorVersion(), 3u);
        QCOMPARE(TextOf(tag, "TIT2"), QStringLiteral("Title"));
        QCOMPARE(TextOf(tag, "TBPM"), QStringLiteral("240"));
        // The ID3v2 key is shifted a tone as well, C to D, alongside the APE item.
        QCOMPARE(TextOf(tag, "TKEY"), QStringLiteral("D"));
        QCOMPARE(FromTag(out->ID3v1Tag()->title()), QStringLiteral("Old title"));
    }
}

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestTags)
#include "test_tags.moc"
