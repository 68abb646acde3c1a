/*
 * Implements the Dialogs interface with Qt's message boxes and file dialogs, and keeps one
 * instance behind dialogs() that setDialogs can swap. message and the file choosers block until
 * the user answers. ask instead returns at once and reports the answer through a callback. MsgBox
 * is a shorthand for an OK-only message with no icon.
 */
#include "platform/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace platform {
namespace {

class QtDialogs final : public Dialogs {
public:
    MessageAnswer message(QWidget* owner, const QString& text, const QString& title,
                          MessageIcon icon, MessageButtons buttons) override
    {
        // With no owner, the box is parented to whichever window is active.
        QMessageBox box(owner ? owner : QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);  // a file name that looks like markup stays as it is
        box.setText(text);
        box.setWindowTitle(title.isEmpty() ? QGuiApplication::applicationDisplayName() : title);
        box.setIcon(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon);
        if (buttons == MessageButtons::YesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            // Any way of closing other than Yes, Escape included, counts as No.
            return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
        }
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return MessageAnswer::Ok;
    }

    QObject* ask(QWidget* owner, const QString& text, std::function<void(MessageAnswer)> answered) override
    {
        // The box lives on the heap because ask returns before the answer comes.
        auto* box = new QMessageBox(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                                    QMessageBox::Yes | QMessageBox::No, owner);
        box->setTextFormat(Qt::PlainText);
        box->setDefaultButton(QMessageBox::Yes);
        box->setWindowModality(Qt::WindowModal);
        // The box deletes itself once closed, so the caller must not hold the returned pointer
        // past the answer.
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The box is the connection's context, so the callback is dropped along with it.
        QObject::connect(box, &QMessageBox::finished, box, [box, answered = std::move(answered)] {
            // A close without Yes, such as Escape or a null clickedButton, reports No.
            answered(box->clickedButton() == box->button(QMessageBox::Yes) ? MessageAnswer::Yes : MessageAnswer::No);
        });
        // open shows the box window-modally and returns without a nested event loop.
        box->open();
        return box;
    }

    QStringList openFiles(QWidget* owner, const QString& title, const QString& filter) override
    {
        return QFileDialog::getOpenFileNames(owner, title, QString(), filter);
    }

    QString browseForFolder(QWidget* owner, const QString& title, const QString& startFolder) override
    {
        QFileDialog dialog(owner, title);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (!startFolder.isEmpty())
            dialog.selectFile(startFolder);  // opens with the start folder preselected
        // A cancel, or an accept with nothing selected, gives empty text.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        QString chosen = dialog.selectedFiles().constFirst();
        // Trailing slashes are trimmed, but the root "/" is kept.
        while (chosen.size() > 1 && chosen.endsWith(u'/'))
            chosen.chop(1);
        return chosen;
    }
};

std::unique_ptr<Dialogs>& current()
{
    static std::unique_ptr<Dialogs> instance = std::make_unique<QtDialogs>();
    return instance;
}

} // namespace

Dialogs& dialogs() { return *current(); }

std::unique_ptr<Dialogs> setDialogs(std::unique_ptr<Dialogs> replacement)
{
    // The swapped-out implementation goes back to the caller, so a test can restore it.
    std::swap(current(), replacement);
    return replacement;
}

void MsgBox(const QString& text, QWidget* owner)
{
    dialogs().message(owner, text, QString(), MessageIcon::None, MessageButtons::Ok);
}

} // namespace platform
