#include "platform/cursorfile.h"

#include "platform/errorreport.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QtEndian>

namespace platform {

QCursor loadPointerFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("File not found: %1").arg(path));
    const QByteArray bytes = file.readAll();
    QImage image;
    if (!image.loadFromData(bytes, "ICO") || bytes.size() < 14)
        throw Failure(QStringLiteral("Invalid picture: %1").arg(path));

    // ICONDIR: reserved, type (1 icon, 2 cursor), count; then the first entry,
    // whose planes/bit-count words hold the hotspot in a cursor file.
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const bool isCursor = qFromLittleEndian<quint16>(data + 2) == 2;
    const int hotX = isCursor ? qFromLittleEndian<quint16>(data + 10) : image.width() / 2;
    const int hotY = isCursor ? qFromLittleEndian<quint16>(data + 12) : image.height() / 2;
    return QCursor(QPixmap::fromImage(image), hotX, hotY);
}

} // namespace platform
