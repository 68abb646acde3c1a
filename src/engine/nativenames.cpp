#include "engine/nativenames.h"

#include "engine/paths.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// The length of the valid UTF-8 sequence that starts the bytes and the
// character it holds; length 0 when none does.
struct Sequence {
    int length;
    char32_t code;
};

Sequence validSequence(const uchar* bytes, qsizetype left)
{
    const uchar lead = bytes[0];
    if (lead < 0x80)
        return {1, lead};
    int length = 0;
    char32_t code = 0;
    char32_t least = 0;  // below it the form is overlong
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return {0, 0};
    }
    if (left < length)
        return {0, 0};
    for (int i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80)
            return {0, 0};
        code = (code << 6) | (bytes[i] & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {0, 0};
    return {length, code};
}

// Valid UTF-8 as text, every character kept: QString::fromUtf8 would drop a leading byte order mark.
QString decodeExactly(QByteArrayView bytes)
{
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

bool breaksALine(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == U'\\';
}

// The bytes as text, valid UTF-8 as its characters, and as \xNN every byte not
// part of valid UTF-8 and, with `oneLine`, every byte of what breaksALine picks.
QString withEscapes(QByteArrayView bytes, bool oneLine)
{
    const auto* data = reinterpret_cast<const uchar*>(bytes.data());
    QString text;
    qsizetype runStart = 0;  // the valid bytes not yet written
    for (qsizetype at = 0; at < bytes.size();) {
        const Sequence sequence = validSequence(data + at, bytes.size() - at);
        if (sequence.length > 0 && !(oneLine && breaksALine(sequence.code))) {
            at += sequence.length;
            continue;
        }
        text += decodeExactly(bytes.sliced(runStart, at - runStart));
        for (const qsizetype end = at + std::max(sequence.length, 1); at < end; ++at)
            text += QStringLiteral("\\x") + QString::number(data[at], 16).toUpper().rightJustified(2, u'0');
        runStart = at;
    }
    return text + decodeExactly(bytes.sliced(runStart));
}

// The bytes on disk of a path that Qt decoded with loss: each of its parts that
// names nothing is the first entry of its folder whose name decodes to that part.
QByteArray recoveredNativePath(const QString& path)
{
    const QByteArray given = QFile::encodeName(path);
    struct stat info {};
    if (!path.contains(QChar::ReplacementCharacter) || ::lstat(given.constData(), &info) == 0)
        return given;
    const qsizetype cut = path.lastIndexOf(u'/');
    if (cut < 0)
        return given;
    const QString name = path.mid(cut + 1);
    const QByteArray folder = cut == 0 ? QByteArray("/") : recoveredNativePath(path.left(cut)) + '/';
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return given;
    std::optional<QByteArray> first;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView raw(entry->d_name);
        if (decodeExactly(raw) == name && (!first || raw < QByteArrayView(*first)))
            first = raw.toByteArray();
    }
    ::closedir(dir);
    return first ? folder + *first : given;
}

} // namespace

QString DescribeNativeName(QByteArrayView name)
{
    return withEscapes(name, false);
}

QString OneLineText(QByteArrayView text)
{
    return withEscapes(text, true);
}

std::optional<QString> DecodedName(QByteArrayView name)
{
    QString text = decodeExactly(name);
    // Qt marks undecodable bytes with U+FFFD, which a valid name may also hold.
    if (text.contains(QChar::ReplacementCharacter) && !name.isValidUtf8())
        return std::nullopt;
    return text;
}

QStringList TakeLostInDecoding(QStringList& paths)
{
    QStringList lost;
    paths.removeIf([&](const QString& path) {
        const QString bare = WithoutClosingSeparator(path);
        struct stat info {};
        if (!bare.contains(QChar::ReplacementCharacter) || ::lstat(QFile::encodeName(bare).constData(), &info) == 0)
            return false;
        lost.append(DescribeNativeName(recoveredNativePath(bare)));
        return true;
    });
    return lost;
}

QString UndecodableNamesText(const QStringList& descriptions)
{
    return QStringLiteral("These names are not valid UTF-8 and cannot be handled:\n") + descriptions.join(u'\n');
}
