/*
 * Tests the window's output destination controls: two option buttons, the folder box and the
 * browse button, and the settings each one writes. Each test makes a fresh TestEnvironment, which
 * queues scripted folder-dialog answers and records shown messages, then builds a Form1 and calls
 * Form_Load before touching any control, because the loaded settings are what the checks compare
 * against. Settings are read back through stored, so each check sees what the store holds rather
 * than what a widget shows. TypedFolder, the rule that turns the box's text into a folder, is
 * checked on its own, and a real save then shows that the rule's result and the stored text
 * differ.
 */
#include "filelist/inputlist.h"
#include "platform/settingsstore.h"
#include "shell/form1.h"
#include "shell/outputdestination.h"
#include "shell/settings.h"
#include "testenv.h"
#include "toolrun.h"

#include <QtTest>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSlider>

class TestOutputDestination : public QObject {
    Q_OBJECT
private slots:
    void optionSwitching();
    void startUpSelectionStoresBothOptions();
    void typingStoresEveryText();
    void browse_data();
    void browse();
    void nextBrowseStartsAtTheLastChosenFolder();
    void storeFailuresAreReported();
    void typedFolder_data();
    void typedFolder();
    void savingTakesTheTypedFolder();
};

namespace {

QString stored(const QString& key) { return ReadSetting(key, QStringLiteral("<none>")); }

// Records the "Path" value right after each change of the folder box; the
// program's own handler was connected first, so it has stored by then.
void watchPath(Form1& form, QStringList& seen)
{
    // The form is the connection's context, so the lambda stops being called once the form is
    // destroyed.
    QObject::connect(form.Text1, &QLineEdit::textChanged, &form, [&seen] { seen.append(stored("Path")); });
}

} // namespace

void TestOutputDestination::optionSwitching()
{
    TestEnvironment env;
    // The folder is seeded so the test can show that switching options leaves the box's text
    // alone.
    env.seedSetting("Path", "/srv/out/");
    Form1 form;
    form.Form_Load();
    form.show();

    QTest::mouseClick(form.Option2, Qt::LeftButton, {}, QPoint(5, form.Option2->height() / 2));
    QVERIFY(form.Option2->isChecked());
    // Option values are written as the words False and True, not as numbers.
    QCOMPARE(stored("Option1"), QStringLiteral("False"));
    QCOMPARE(stored("Option2"), QStringLiteral("True"));
    // The second option disables the frame, the folder box and the browse button, but the box
    // keeps its text.
    QVERIFY(!form.Frame3->isEnabled());
    QVERIFY(!form.Text1->isEnabled());
    QVERIFY(!form.PushButton6->isEnabled());
    QCOMPARE(form.Text1->text(), QStringLiteral("/srv/out/"));

    QTest::mouseClick(form.Option1, Qt::LeftButton, {}, QPoint(5, form.Option1->height() / 2));
    QVERIFY(form.Option1->isChecked());
    QCOMPARE(stored("Option1"), QStringLiteral("True"));
    QCOMPARE(stored("Option2"), QStringLiteral("False"));
    QVERIFY(form.Text1->isEnabled());
    QVERIFY(form.PushButton6->isEnabled());
    QCOMPARE(form.Text1->text(), QStringLiteral("/srv/out/"));
    // After both switches, Path still holds the seeded text.
    QCOMPARE(stored("Path"), QStringLiteral("/srv/out/"));

    // The keyboard moves the selection as a click does.
    form.activateWindow();
    // Key presses need the window to be active, and the test fails here if it never becomes
    // active.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Option1->setFocus();
    // In an exclusive group, the Down arrow moves the check to the next radio button, just as a
    // click on it would.
    QTest::keyClick(form.Option1, Qt::Key_Down);
    QVERIFY(form.Option2->isChecked());
    QCOMPARE(stored("Option2"), QStringLiteral("True"));
    QVERIFY(!form.Frame3->isEnabled());
}

void TestOutputDestination::startUpSelectionStoresBothOptions()
{
    TestEnvironment env;
    // The options are seeded in their numeric form, with -1 for the checked one, to show that
    // start-up reads this form and rewrites it.
    env.seedSetting("Option1", "0");
    env.seedSetting("Option2", "-1");
    Form1 form;
    form.Form_Load();
    // Reading the numeric form raises no message.
    QVERIFY(env.dialogs().messages.empty());
    QVERIFY(form.Option2->isChecked());
    // Selecting the second option at start-up ran its handler, which wrote both keys back as truth words.
    QCOMPARE(stored("Option1"), QStringLiteral("False"));
    QCOMPARE(stored("Option2"), QStringLiteral("True"));
    QVERIFY(!form.Frame3->isEnabled());
}

void TestOutputDestination::typingStoresEveryText()
{
    TestEnvironment env;
    {
        Form1 form;
        form.Form_Load();
        form.show();
        // The box is cleared before watching starts, so the clear's own write does not appear in
        // seen.
        form.Text1->clear();
        QStringList seen;
        watchPath(form, seen);
        // Each typed character changes the text once, and Path is written after each change: four
        // keys give four values.
        QTest::keyClicks(form.Text1, "/out");
        QCOMPARE(seen, QStringList({"/", "/o", "/ou", "/out"}));
        QTest::keyClick(form.Text1, Qt::Key_Backspace);
        QCOMPARE(seen.last(), QStringLiteral("/ou"));
    }
    // A second form, built after the first is destroyed, loads the last stored text into its box.
    Form1 next;
    next.Form_Load();
    QCOMPARE(next.Text1->text(), QStringLiteral("/ou"));
}

void TestOutputDestination::browse_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pathWrites");
    QTest::addColumn<QString>("lastFolder");
    // A chosen folder without a closing separator gets one, which means two box changes: first the
    // bare choice, then the same text with "/".
    QTest::newRow("folder") << "/srv/Музыка" << "/srv/Музыка/" << QStringList({"/srv/Музыка", "/srv/Музыка/"})
                            << "/srv/Музыка";
    // The root already ends in a separator, so the box changes once.
    QTest::newRow("root") << "/" << "/" << QStringList({"/"}) << "/";
    // With no answer queued the dialog is cancelled: the box, Path and LastFolderDot keep their
    // seeded values and Path is not written.
    QTest::newRow("cancelled") << "" << "/typed" << QStringList() << "/before";
}

void TestOutputDestination::browse()
{
    QFETCH(QString, chosen);
    QFETCH(QString, text);
    QFETCH(QStringList, pathWrites);
    QFETCH(QString, lastFolder);
    TestEnvironment env;
    env.seedSetting("LastFolderDot", "/before");
    env.seedSetting("Path", "/typed");
    Form1 form;
    form.Form_Load();
    QStringList seen;
    watchPath(form, seen);
    // The cancelled row queues no answer.
    if (!chosen.isEmpty())
        env.dialogs().folderAnswers.push_back(chosen);

    QTest::mouseClick(form.PushButton6, Qt::LeftButton);
    // Exactly one folder dialog opens, and it starts at the stored LastFolderDot.
    QCOMPARE(env.dialogs().folderDialogs.size(), size_t(1));
    QCOMPARE(env.dialogs().folderDialogs[0].title, QStringLiteral("Please select folder:"));
    QCOMPARE(env.dialogs().folderDialogs[0].detail, QStringLiteral("/before"));
    QCOMPARE(form.Text1->text(), text);
    QCOMPARE(seen, pathWrites);
    QCOMPARE(stored("Path"), text);
    QCOMPARE(stored("LastFolderDot"), lastFolder);
    QVERIFY(env.dialogs().messages.empty());
}

void TestOutputDestination::nextBrowseStartsAtTheLastChosenFolder()
{
    TestEnvironment env;
    Form1 form;
    form.Form_Load();
    form.show();
    env.dialogs().folderAnswers.push_back("/srv/music");
    // No LastFolderDot was seeded, so this first dialog starts with no detail.
    form.PushButton6_Click();
    form.Text1->clear();
    QTest::keyClicks(form.Text1, "/elsewhere/");
    // Only one answer was queued, so this second dialog is cancelled. It starts at the folder
    // chosen before, not at the text typed into the box since.
    form.PushButton6_Click();  // cancelled
    QCOMPARE(env.dialogs().folderDialogs.size(), size_t(2));
    QCOMPARE(env.dialogs().folderDialogs[0].detail, QString());
    QCOMPARE(env.dialogs().folderDialogs[1].detail, QStringLiteral("/srv/music"));
    QCOMPARE(form.Text1->text(), QStringLiteral("/elsewhere/"));
}

void TestOutputDestination::storeFailuresAreReported()
{
    TestEnvironment env;
    Form1 form;
    form.Form_Load();
    // A store below a plain file cannot be written, whoever runs the test.
    platform::setSettingsFolder(env.makeFile("blocker") + "/config");
    env.dialogs().folderAnswers.push_back("/srv/music");
    // The store is broken before the browse, so every write from here on fails.
    form.PushButton6_Click();

    // The browse handler's short report for its own write, then each change of
    // the folder box reports its failed write and the window goes on.
    const QString cannotStore = "Cannot store the setting %1 in " + env.root() + "/blocker/config/Quelvar.conf";
    QCOMPARE(env.dialogs().messageTexts(),
             QStringList({cannotStore.arg("LastFolderDot") + "\r\nin Keltrune2021/08/31.Form1.PushButton6_Click at line 106",
                          cannotStore.arg("Path") + "\r\nin Keltrune2021/08/31.Form1.Text1_Change",
                          cannotStore.arg("Path") + "\r\nin Keltrune2021/08/31.Form1.Text1_Change"}));
    for (const ShownMessage& shown : env.dialogs().messages) {
        QCOMPARE(shown.title, QStringLiteral("Application Error"));
        QCOMPARE(shown.icon, platform::MessageIcon::Warning);
    }
    // The box still gets the chosen folder with its separator, although nothing could be stored.
    QCOMPARE(form.Text1->text(), QStringLiteral("/srv/music/"));

    // Checking the second option reports its own failed write, and the last message names Option1.
    form.Option2->setChecked(true);
    QCOMPARE(env.dialogs().messages.back().text, cannotStore.arg("Option1") + "\r\nin Keltrune2021/08/31.Form1.Option2_Click");
}

void TestOutputDestination::typedFolder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folder");
    QTest::newRow("as typed") << "/srv/out/" << "/srv/out/";
    // Whitespace is trimmed from both ends, while inner spaces stay.
    QTest::newRow("spaces around") << "  /srv/my out/ \t" << "/srv/my out/";
    // Text made only of whitespace gives an empty folder.
    QTest::newRow("only spaces") << "   " << "";
    // A lone ~ becomes the home folder passed as the second argument.
    QTest::newRow("home") << "~" << "/home/ann";
    QTest::newRow("in the home folder") << " ~/Transposed/ " << "/home/ann/Transposed/";
    // ~ followed by a name stays as typed, so only ~ alone or ~/ is expanded.
    QTest::newRow("named user") << "~bob/out" << "~bob/out";
    // A ~ that is not at the start is an ordinary character.
    QTest::newRow("tilde further on") << "/srv/~/out" << "/srv/~/out";
}

void TestOutputDestination::typedFolder()
{
    QFETCH(QString, text);
    QFETCH(QString, folder);
    // The home folder is passed in, so the rule is checked without reading HOME.
    QCOMPARE(TypedFolder(text, "/home/ann"), folder);
}

// "Start Saving" writes into the folder the rule reads; the box and "Path" keep the text as typed.
void TestOutputDestination::savingTakesTheTypedFolder()
{
    TestEnvironment env;
    const QByteArray home = qgetenv("HOME");
    // HOME points at the environment's root for this test, and the guard restores it on every
    // exit, a failed check included.
    const auto restoreHome = qScopeGuard([&home] { qputenv("HOME", home); });
    qputenv("HOME", QFile::encodeName(env.root()));
    const QString input = env.root() + "/song.mp3";
    MakeMp3(input, 0.5);
    QVERIFY(QDir().mkpath(env.root() + "/Out"));
    Form1 form;
    form.Form_Load();
    // A nonzero pitch gives the save a change to apply.
    form.Slider2->setValue(1);
    form.Text1->setText("  ~/Out  ");
    AppendItem(form.ListView1, input);
    // click() runs the handler without a mouse, so the form need not be shown.
    form.PushButton5->click();
    QTRY_VERIFY_WITH_TIMEOUT(!form.Busy, 60000);
    QCOMPARE(env.dialogs().messageTexts(), QStringList({"Done."}));
    // The output lands in the expanded folder and is named after the input with _recorded added.
    QVERIFY(QFileInfo::exists(env.root() + "/Out/song_recorded.mp3"));
    // The box and Path keep the spaces and the ~. Only the save resolves them.
    QCOMPARE(form.Text1->text(), QStringLiteral("  ~/Out  "));
    QCOMPARE(stored("Path"), QStringLiteral("  ~/Out  "));
}

QTEST_MAIN(TestOutputDestination)
#include "test_outputdestination.moc"
