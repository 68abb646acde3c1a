// Where results go: one chosen folder, or beside each original file.
#include "shell/outputdestination.h"

#include "engine/paths.h"
#include "filelist/folderbrowser.h"
#include "platform/dialogs.h"
#include "platform/errorreport.h"
#include "platform/desktop.h"
#include "platform/settings.h"
#include "platform/twips.h"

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

OutputDestinationPanel::OutputDestinationPanel(QWidget* window, platform::HoverPointer& hover)
    : QObject(window), window_(window)
{
    using platform::place;
    using platform::twips;
    Frame5 = place<QGroupBox>(window, "Frame5", twips(8040, 3840, 7800, 1815), QStringLiteral("Save Option"));
    Frame3 = place<QGroupBox>(Frame5, "Frame3", twips(480, 510, 6840, 800), QString());
    Text1 = place<QLineEdit>(Frame3, "Text1", twips(240, 300, 5670, 345), QStringLiteral("Text1"));
    PushButton6 = place<QPushButton>(Frame3, "PushButton6", twips(6000, 300, 600, 345), QStringLiteral("..."));
    Option2 = place<QRadioButton>(Frame5, "Option2", twips(240, 1410, 3615, 255),
                                  QStringLiteral("Save results in folder of original file"));
    Option1 = place<QRadioButton>(Frame5, "Option1", twips(240, 300, 3615, 255), QStringLiteral("Save results to this folder:"));
    Option1->setChecked(true);
    Text1->setAccessibleName(QStringLiteral("Save results to this folder"));
    hover.watch(PushButton6, PointerCustom);
    for (QWidget* frame : {Frame3, Frame5})
        hover.watch(frame, PointerDefault);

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
    connect(PushButton6, &QPushButton::clicked, this, &OutputDestinationPanel::PushButton6_Click);
}

void OutputDestinationPanel::Form_Load(platform::TrappedRoutine& step)
{
    step([&] {
        const QString desktop = platform::desktopFolder();
        if (desktop.isEmpty())
            throw platform::Failure(QStringLiteral("The desktop folder could not be found"));
        Text1->setText(ReadSetting(QStringLiteral("Path"), desktop + NativeSeparator));
    });
    step([&] {
        Option1->setChecked(TruthFromText(ReadSetting(QStringLiteral("Option1"), QStringLiteral("1"))));
        Option2->setChecked(TruthFromText(ReadSetting(QStringLiteral("Option2"), QStringLiteral("0"))));
    });
    step([&] { Frame3->setEnabled(Option1->isChecked()); });
}

OutputRule OutputDestinationPanel::rule() const
{
    return {Option1->isChecked(), TypedFolder(Text1->text())};
}

bool OutputDestinationPanel::resultsBesideInputs() const
{
    return Option2->isChecked();
}

void OutputDestinationPanel::Option1_Click()
{
    WriteSetting(QStringLiteral("Option1"), TruthText(Option1->isChecked()));
    WriteSetting(QStringLiteral("Option2"), TruthText(Option2->isChecked()));
    // Disabled, the folder box and its button take no input; the text stays.
    Frame3->setEnabled(Option1->isChecked());
}

// Both option buttons take the same steps.
void OutputDestinationPanel::Option2_Click()
{
    Option1_Click();
}

void OutputDestinationPanel::Text1_Change()
{
    WriteSetting(QStringLiteral("Path"), Text1->text());
}

void OutputDestinationPanel::PushButton6_Click()
{
    platform::TrappedRoutine step(platform::routineLabel(QStringLiteral("Form1"), QStringLiteral("PushButton6_Click")),
                                  platform::ReportForm::Short);
    QString lastFolder;
    QString chosen;
    bool cancelled = false;
    step([&] { lastFolder = ReadSetting(QStringLiteral("LastFolderDot"), QString()); });
    step([&] { chosen = BrowseForFolder(window_, PleaseSelectFolder, lastFolder); });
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
