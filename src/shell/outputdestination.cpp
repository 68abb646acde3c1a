// Where results go: one chosen folder, or beside each original file.
#include "shell/outputdestination.h"

#include "engine/paths.h"
#include "filelist/folderbrowser.h"
#include "platform/dialogs.h"
#include "platform/errorreport.h"
#include "shell/form1.h"
#include "shell/settings.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

QString TypedFolder(const QString& text, const QString& home)
{
    const QString folder = text.trimmed();
    if (folder == u'~' || folder.startsWith(QStringLiteral("~") + NativeSeparator))
        return home + folder.mid(1);
    return folder;
}

void Form1::connectOutputDestination()
{
    // These handlers trap nothing of their own (see RunUntrapped).
    // An option's handler runs whenever it becomes selected, by a click, by the
    // keyboard or by start-up restoring it; Qt's setChecked emits no click.
    connect(Option1, &QRadioButton::toggled, this, [this](bool selected) {
        if (selected)
            platform::RunUntrapped(platform::routineLabel(u"Form1", u"Option1_Click"), [this] { Option1_Click(); });
    });
    connect(Option2, &QRadioButton::toggled, this, [this](bool selected) {
        if (selected)
            platform::RunUntrapped(platform::routineLabel(u"Form1", u"Option2_Click"), [this] { Option2_Click(); });
    });
    connect(Text1, &QLineEdit::textChanged, this,
            [this] { platform::RunUntrapped(platform::routineLabel(u"Form1", u"Text1_Change"), [this] { Text1_Change(); }); });
    connect(PushButton6, &QPushButton::clicked, this, &Form1::PushButton6_Click);
}

void Form1::Option1_Click()
{
    WriteSetting(QStringLiteral("Option1"), TruthText(Option1->isChecked()));
    WriteSetting(QStringLiteral("Option2"), TruthText(Option2->isChecked()));
    // Disabled, the folder box and its button take no input; the text stays.
    Frame3->setEnabled(Option1->isChecked());
}

// Both option buttons take the same steps.
void Form1::Option2_Click()
{
    Option1_Click();
}

void Form1::Text1_Change()
{
    WriteSetting(QStringLiteral("Path"), Text1->text());
}

void Form1::PushButton6_Click()
{
    platform::TrappedRoutine step(platform::routineLabel(QStringLiteral("Form1"), QStringLiteral("PushButton6_Click")),
                                  platform::ReportForm::Short);
    QString lastFolder;
    QString chosen;
    bool cancelled = false;
    step([&] { lastFolder = ReadSetting(QStringLiteral("LastFolderDot"), QString()); });
    step([&] { chosen = BrowseForFolder(this, QStringLiteral("Please select folder:"), lastFolder); });
    step([&] { cancelled = chosen.isEmpty(); });
    if (cancelled)
        return;
    step([&] { WriteSetting(QStringLiteral("LastFolderDot"), chosen); });
    step([&] { Text1->setText(chosen); });
    // The folder box always ends with a separator after browsing; the root "/" already does.
    step([&] {
        if (!Text1->text().endsWith(NativeSeparator))
            Text1->setText(Text1->text() + NativeSeparator);
    });
}
