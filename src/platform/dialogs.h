#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QObject;
class QWidget;

// Modal dialogs go through here so that tests can answer them: a test installs
// its own Dialogs and no test ever waits on a person.
namespace platform {

enum class MessageIcon { None, Warning };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // An empty title shows the application title. The text is shown as plain text.
    virtual MessageAnswer message(QWidget* owner, const QString& text, const QString& title,
                                  MessageIcon icon, MessageButtons buttons) = 0;
    // A window-modal Yes/No question, Yes the default, that does not wait for its
    // answer: the window goes on working, and `answered` runs once it is given.
    // Deleting the returned object closes the question unanswered.
    virtual QObject* ask(QWidget* owner, const QString& text, std::function<void(MessageAnswer)> answered) = 0;
    // The chosen files as full paths, in the order the dialog returned them; empty when cancelled.
    virtual QStringList openFiles(QWidget* owner, const QString& title, const QString& filter) = 0;
    // The chosen folder (no closing separator except for "/"); empty when cancelled.
    virtual QString browseForFolder(QWidget* owner, const QString& title, const QString& startFolder) = 0;
};

Dialogs& dialogs();
// Installs another implementation (tests); returns the one it replaces.
std::unique_ptr<Dialogs> setDialogs(std::unique_ptr<Dialogs> replacement);

// A plain message: OK only, no icon, the application title.
void MsgBox(const QString& text, QWidget* owner = nullptr);

} // namespace platform
