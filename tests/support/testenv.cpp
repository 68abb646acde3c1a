/*
 * Stands in for the program's platform services in tests. ScriptedDialogs records every dialog it
 * is shown and answers it from queues the test fills. TestEnvironment installs those dialogs, a
 * recording desktop, private settings and program folders, and a fixed random draw, then restores
 * the earlier services on destruction. It keeps raw pointers to the dialogs and desktop it hands
 * over; the platform owns them until the destructor installs the previous ones again.
 */
#include "testenv.h"

#include "platform/settingsstore.h"
#include "platform/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The next scripted answer, or `whenEmpty` once the script has run out.
template <typename T>
T takeFront(std::deque<T>& answers, T whenEmpty = {})
{
    if (answers.empty())
        return whenEmpty;
    T answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

} // namespace

platform::MessageAnswer ScriptedDialogs::message(QWidget*, const QString& text, const QString& title,
                                                 platform::MessageIcon icon, platform::MessageButtons buttons)
{
    // The message is recorded before onMessage runs, so the callback sees it as messages.back().
    messages.push_back({text, title, icon, buttons});
    if (onMessage)
        onMessage(messages.back());
    // An Ok-only box consumes no scripted answer, which leaves the Yes/No queue for real
    // questions.
    if (buttons == platform::MessageButtons::Ok)
        return platform::MessageAnswer::Ok;
    return takeFront(yesNoAnswers, platform::MessageAnswer::No);
}

QObject* ScriptedDialogs::ask(QWidget*, const QString& text, std::function<void(platform::MessageAnswer)> answered)
{
    // Nothing here owns the handle: the program may delete it to close the question, and the
    // QPointer in Question then reads null.
    auto* handle = new QObject;
    questions.push_back({text, std::move(answered), handle});
    return handle;
}

bool ScriptedDialogs::answerQuestion(platform::MessageAnswer answer)
{
    // Only the latest question is considered; if the program has already closed it, earlier open
    // questions are not tried.
    if (questions.empty() || !questions.back().handle)
        return false;
    // The handle is deleted before the callback runs, so the question already counts as closed
    // inside it. The entry stays in questions with a null handle, so a second answer returns
    // false.
    delete questions.back().handle;
    questions.back().answered(answer);
    return true;
}

QStringList ScriptedDialogs::openFiles(QWidget*, const QString& title, const QString& filter)
{
    fileDialogs.push_back({title, filter});
    return takeFront(fileAnswers);
}

QString ScriptedDialogs::browseForFolder(QWidget*, const QString& title, const QString& startFolder)
{
    folderDialogs.push_back({title, startFolder});
    return takeFront(folderAnswers);
}

QStringList ScriptedDialogs::messageTexts() const
{
    QStringList texts;
    for (const ShownMessage& shown : messages)
        texts.append(shown.text);
    return texts;
}

TestEnvironment::TestEnvironment()
{
    QDir(root()).mkpath(QStringLiteral("program"));
    QDir(root()).mkpath(QStringLiteral("config"));
    platform::setSettingsFolder(settingsFolder());
    platform::setProgramFolder(programFolder());
    platform::setRandomSource([] { return 0.5; });  // a draw of 51: the home page stays shut
    auto dialogs = std::make_unique<ScriptedDialogs>();
    // The raw pointer is taken before the ownership moves to the platform.
    dialogs_ = dialogs.get();
    previousDialogs_ = platform::setDialogs(std::move(dialogs));
    auto desktop = std::make_unique<RecordingDesktop>();
    desktop_ = desktop.get();
    previousDesktop_ = platform::setDesktop(std::move(desktop));
}

TestEnvironment::~TestEnvironment()
{
    platform::setDialogs(std::move(previousDialogs_));
    platform::setDesktop(std::move(previousDesktop_));
    // Empty folders take the private test folders back out of use.
    platform::setSettingsFolder(QString());
    platform::setProgramFolder(QString());
}

void TestEnvironment::seedSetting(const QString& key, const QString& value)
{
    WriteSetting(key, value);
}

QString TestEnvironment::makeFile(const QString& relativePath, const QByteArray& content)
{
    const QString path = root() + u'/' + relativePath;
    // Creates the missing parent folders first, since QFile does not create them.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // qFatal ends the whole test program, not just the current test.
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(path));
    file.write(content);
    return path;
}
