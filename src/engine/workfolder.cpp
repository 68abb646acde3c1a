#include "engine/workfolder.h"

#include "engine/failure.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

namespace {

// Destroyed when the program ends, which removes the folder.
std::unique_ptr<QTemporaryDir>& workFolder()
{
    static std::unique_ptr<QTemporaryDir> folder;
    return folder;
}

QString TemporaryFolder()
{
    for (const char* variable : {"TEMP", "TMPDIR"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return QDir::tempPath();
}

} // namespace

QString WorkFilePath(const QString& name)
{
    std::unique_ptr<QTemporaryDir>& folder = workFolder();
    if (!folder) {
        // QTemporaryDir makes the folder with mkdtemp, which gives mode 0700.
        auto made = std::make_unique<QTemporaryDir>(TemporaryFolder() + QStringLiteral("/keltrune-XXXXXX"));
        if (!made->isValid())
            throw Failure(QStringLiteral("Cannot make a work folder in %1: %2")
                                        .arg(TemporaryFolder(), made->errorString()));
        folder = std::move(made);
    }
    return folder->filePath(name);
}

void RemoveWorkFolder()
{
    workFolder().reset();
}
