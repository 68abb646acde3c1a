/*
 * Reads a style sheet from a file and applies it to a window. ApplyWindow sets whatever text was
 * last loaded, which is empty before any LoadSkin.
 */
#include "platform/skin.h"

#include "platform/errorreport.h"

#include <QFile>
#include <QWidget>

namespace platform {

void SkinFramework::LoadSkin(const QString& skinFile)
{
    QFile file(skinFile);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Cannot read the skin %1").arg(skinFile));
    // Reached only when the file opened, so a failed load keeps the previous sheet.
    styleSheet_ = QString::fromUtf8(file.readAll());
}

void SkinFramework::ApplyWindow(QWidget* window) const
{
    window->setStyleSheet(styleSheet_);
}

} // namespace platform
