#pragma once
#include "platform/desktop.h"
#include "platform/dialogs.h"

#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>

// What a modal dialog showed, and how the test answered it.
struct ShownMessage {
    QString text;
    QString title;
    platform::MessageIcon icon;
    platform::MessageButtons buttons;
};

// Answers the program's dialogs in place of a person. Each kind keeps a queue of
// answers; when a queue is empty a message is acknowledged (No for Yes/No) and a
// file or folder dialog is cancelled.
class ScriptedDialogs : public platform::Dialogs {
public:
    platform::MessageAnswer message(QWidget*, const QString& text, const QString& title,
                                    platform::MessageIcon icon, platform::MessageButtons buttons) override;
    QObject* ask(QWidget*, const QString& text, std::function<void(platform::MessageAnswer)> answered) override;
    QStringList openFiles(QWidget*, const QString& title, const QString& filter) override;
    QString browseForFolder(QWidget*, const QString& title, const QString& startFolder) override;

    std::vector<ShownMessage> messages;
    // Questions that wait for an answer while the window goes on; a question
    // closed by the program loses its handle.
    struct Question {
        QString text;
        std::function<void(platform::MessageAnswer)> answered;
        QPointer<QObject> handle;
    };
    std::vector<Question> questions;
    // Answers the latest question as a person's click would; false when none is open.
    bool answerQuestion(platform::MessageAnswer answer);
    std::deque<platform::MessageAnswer> yesNoAnswers;
    std::deque<QStringList> fileAnswers;
    std::deque<QString> folderAnswers;
    // Runs inside a message box, as a person would act while it shows.
    std::function<void(const ShownMessage&)> onMessage;

    struct Asked { QString title; QString detail; };  // filter or start folder
    std::vector<Asked> fileDialogs;
    std::vector<Asked> folderDialogs;

    QStringList messageTexts() const;
};

// Records what would have been opened in the browser or file manager.
class RecordingDesktop : public platform::Desktop {
public:
    bool openUrl(const QUrl& url) override { opened.append(url); return true; }
    QList<QUrl> opened;
};

// One test's world: a private settings store, program folder and temporary
// folder, scripted dialogs, a recording desktop and a fixed random draw.
// Everything is put back when it goes.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();

    QString root() const { return dir_.path(); }
    QString programFolder() const { return root() + QStringLiteral("/program"); }
    QString settingsFolder() const { return root() + QStringLiteral("/config"); }

    // Writes a remembered value as a user's earlier run would have left it.
    void seedSetting(const QString& key, const QString& value);
    // Creates a file (and its folders) under the root; returns its full path.
    QString makeFile(const QString& relativePath, const QByteArray& content = {});

    ScriptedDialogs& dialogs() { return *dialogs_; }
    RecordingDesktop& desktop() { return *desktop_; }

private:
    QTemporaryDir dir_;
    ScriptedDialogs* dialogs_;
    RecordingDesktop* desktop_;
    std::unique_ptr<platform::Dialogs> previousDialogs_;
    std::unique_ptr<platform::Desktop> previousDesktop_;
};
