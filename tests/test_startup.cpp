/*
 * Checks the main window Form1 from construction through Form_Load: its layout and accessible
 * names, the values restored from settings, and its behaviour for help, skin, pointers, home page
 * and closing. Sizes in the data are in twips and are divided by 15 to give pixels. Form_Load runs
 * its steps one by one, so a failing step shows an error box and the later steps still run. Each
 * test builds a TestEnvironment, whose dialogs, desktop and settings record what the window shows,
 * opens and reads.
 */
#include "platform/buildsettings.h"
#include "platform/desktop.h"
#include "platform/eventpump.h"
#include "platform/textprogressbar.h"
#include "shell/form1.h"
#include "shell/startup.h"
#include "testenv.h"

#include <QtTest>
#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTreeWidget>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void accessibleNames_data();
    void accessibleNames();
    void firstStart();
    void restoresStoredValues();
    void failingStepsAreReportedAndStartUpGoesOn();
    void help();
    void skinFile();
    void pointers();
    void homePageNeverOpensWithoutAnAddress();
    void applicationTitle_data();
    void applicationTitle();
    void closingRaisesTheFlag();
};

// Each row names a control, the widget it must sit in, its rectangle in twips and the caption it
// has before start-up; an empty caption marks a control with no text.
void TestStartup::layout_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("caption");
    QTest::newRow("ProgressBar1") << "ProgressBar1" << "Form1" << QRect(8040, 6290, 7800, 405) << "Progress Bar";
    QTest::newRow("Frame6") << "Frame6" << "Form1" << QRect(8040, 1650, 7800, 2145) << "Preview";
    QTest::newRow("Frame4") << "Frame4" << "Frame6" << QRect(240, 300, 7320, 1110) << "Volume Control";
    QTest::newRow("Slider3") << "Slider3" << "Frame4" << QRect(180, 315, 6930, 315) << "";
    QTest::newRow("lblVolume") << "lblVolume" << "Frame4" << QRect(705, 675, 5955, 330) << "";
    QTest::newRow("Label3") << "Label3" << "Frame4" << QRect(6720, 720, 405, 225) << "Max.";
    QTest::newRow("Label4") << "Label4" << "Frame4" << QRect(270, 720, 375, 195) << "Min.";
    QTest::newRow("PushButton3") << "PushButton3" << "Frame6" << QRect(240, 1530, 7320, 405) << "Preview Selected MP3 File";
    QTest::newRow("Frame2") << "Frame2" << "Form1" << QRect(8040, 855, 7800, 735) << "Pitch";
    QTest::newRow("Slider2") << "Slider2" << "Frame2" << QRect(120, 240, 7545, 420) << "";
    QTest::newRow("Frame5") << "Frame5" << "Form1" << QRect(8040, 3840, 7800, 1815) << "Save Option";
    QTest::newRow("Frame3") << "Frame3" << "Frame5" << QRect(480, 510, 6840, 800) << "";
    QTest::newRow("Text1") << "Text1" << "Frame3" << QRect(240, 300, 5670, 345) << "Text1";
    QTest::newRow("PushButton6") << "PushButton6" << "Frame3" << QRect(6000, 300, 600, 345) << "...";
    QTest::newRow("Option2") << "Option2" << "Frame5" << QRect(240, 1410, 3615, 255) << "Save results in folder of original file";
    QTest::newRow("Option1") << "Option1" << "Frame5" << QRect(240, 300, 3615, 255) << "Save results to this folder:";
    QTest::newRow("PushButton7") << "PushButton7" << "Form1" << QRect(120, 120, 7800, 405) << "Help";
    QTest::newRow("Frame1") << "Frame1" << "Form1" << QRect(8040, 45, 7800, 735) << "Speed / Tempo";
    QTest::newRow("Slider1") << "Slider1" << "Frame1" << QRect(120, 240, 7545, 420) << "";
    QTest::newRow("ListView1") << "ListView1" << "Form1" << QRect(120, 630, 7800, 5055) << "";
    QTest::newRow("PushButton1") << "PushButton1" << "Form1" << QRect(120, 5770, 3840, 405) << "Add MP3 File(s)";
    QTest::newRow("PushButton2") << "PushButton2" << "Form1" << QRect(4080, 5770, 3840, 405) << "Add All MP3 File(s) In Folder";
    QTest::newRow("PushButton5") << "PushButton5" << "Form1" << QRect(8040, 5770, 7800, 405) << "Start Saving";
    QTest::newRow("PushButton8") << "PushButton8" << "Form1" << QRect(120, 6290, 3840, 405) << "Clear List";
    QTest::newRow("PushButton9") << "PushButton9" << "Form1" << QRect(4080, 6290, 3840, 405) << "Load Sample/Example Files";
}

namespace {

// Maps the names used in the rows to the form's widgets; a name missing from the table yields
// nullptr, which the caller's QVERIFY then catches.
QWidget* control(Form1& form, const QString& name)
{
    const QHash<QString, QWidget*> controls = {
        {"Form1", &form}, {"ProgressBar1", form.ProgressBar1}, {"Frame1", form.Frame1}, {"Frame2", form.Frame2},
        {"Frame3", form.Frame3}, {"Frame4", form.Frame4}, {"Frame5", form.Frame5}, {"Frame6", form.Frame6},
        {"Slider1", form.Slider1}, {"Slider2", form.Slider2}, {"Slider3", form.Slider3},
        {"lblVolume", form.lblVolume}, {"Label3", form.Label3}, {"Label4", form.Label4},
        {"Text1", form.Text1}, {"Option1", form.Option1}, {"Option2", form.Option2}, {"ListView1", form.ListView1},
        {"PushButton1", form.PushButton1}, {"PushButton2", form.PushButton2}, {"PushButton3", form.PushButton3},
        {"PushButton5", form.PushButton5}, {"PushButton6", form.PushButton6}, {"PushButton7", form.PushButton7},
        {"PushButton8", form.PushButton8}, {"PushButton9", form.PushButton9}};
    return controls.value(name);
}

// Takes the caption from the first type that matches, so radio and push buttons give their button
// text; sliders and the tree fall through to an empty string.
QString caption(QWidget* widget)
{
    if (auto* box = qobject_cast<QGroupBox*>(widget)) return box->title();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    if (auto* bar = qobject_cast<TextProgressBar*>(widget)) return bar->text();
    return {};
}

} // namespace

void TestStartup::layout()
{
    QFETCH(QString, control);
    QFETCH(QString, container);
    QFETCH(QRect, twips);
    QFETCH(QString, caption);
    TestEnvironment env;
    Form1 form;  // before start-up: the captions as laid out
    QWidget* widget = ::control(form, control);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget(), ::control(form, container));
    // Each twip value is divided by 15 and rounded, so ProgressBar1's 8040, 6290, 7800 and 405
    // become 536, 419, 520 and 27.
    const QRect pixels(qRound(twips.x() / 15.0), qRound(twips.y() / 15.0),
                       qRound(twips.width() / 15.0), qRound(twips.height() / 15.0));
    QCOMPARE(widget->geometry(), pixels);
    QCOMPARE(::caption(widget), caption);
}

void TestStartup::accessibleNames_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::newRow("Slider1") << "Slider1" << "Speed" << QAccessible::Slider;
    QTest::newRow("Slider2") << "Slider2" << "Pitch" << QAccessible::Slider;
    QTest::newRow("Slider3") << "Slider3" << "Volume" << QAccessible::Slider;
    QTest::newRow("ListView1") << "ListView1" << "MP3 File(s)" << QAccessible::Tree;
    QTest::newRow("Text1") << "Text1" << "Save results to this folder" << QAccessible::EditableText;
}

// What a screen reader is told about each control, after start-up has filled them in.
void TestStartup::accessibleNames()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QAccessible::Role, role);
    TestEnvironment env;
    Form1 form;
    form.Form_Load();
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(::control(form, control));
    QVERIFY(told);
    QCOMPARE(told->text(QAccessible::Name), name);
    QCOMPARE(told->role(), role);
}

// With an empty store Form_Load shows no message and sets the defaults: speed and pitch 0, volume
// 100, the desktop folder with a trailing slash, Option1 chosen and its folder frame enabled. The
// window has a fixed size, since its minimum and maximum match, and a minimize button but no
// maximize button.
void TestStartup::firstStart()
{
    TestEnvironment env;
    Form1 form;
    form.Form_Load();
    QVERIFY2(env.dialogs().messages.empty(), qPrintable(env.dialogs().messageTexts().join("\n")));
    QCOMPARE(form.windowTitle(), QStringLiteral("Keltrune"));
    QVERIFY(form.windowIcon().availableSizes().contains(QSize(256, 256)));  // what a taskbar shows
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Keltrune"));
    QCOMPARE(form.size(), QSize(1064, 453));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(form.font().family(), QStringLiteral("Arial"));
    QVERIFY(form.font().bold());
    QCOMPARE(form.font().pointSize(), 9);
    QCOMPARE(form.palette().color(QPalette::Window), QColor(Qt::white));

    QCOMPARE(form.Frame1->title(), QStringLiteral("Speed: 0"));
    QCOMPARE(form.Frame2->title(), QStringLiteral("Pitch: 0"));
    QCOMPARE(form.lblVolume->text(), QStringLiteral("Volume Level = 100"));
    QCOMPARE(form.Slider3->value(), 100);
    QCOMPARE(form.Text1->text(), platform::desktopFolder() + "/");
    QVERIFY(form.Option1->isChecked());
    QVERIFY(form.Frame3->isEnabled());

    QCOMPARE(form.ListView1->columnCount(), 1);
    QCOMPARE(form.ListView1->headerItem()->text(0), QStringLiteral("MP3 File(s)"));
    // 7000 divided by 15 is 466.67, which rounds to 467.
    QCOMPARE(form.ListView1->columnWidth(0), 467);  // 7000 twips
    QCOMPARE(form.ListView1->topLevelItemCount(), 0);
    QVERIFY(form.ListView1->toolTip().startsWith("Drag and drop files here. Double-click item to remove it."));
}

// Stored values go through the same conversions as the settings tests, so "3.5" rounds to 4.
// Choosing Option2 unchecks Option1 and disables Frame3, the frame that holds the folder field.
void TestStartup::restoresStoredValues()
{
    TestEnvironment env;
    env.seedSetting("Slider1", "3.5");
    env.seedSetting("Slider2", "-70");
    env.seedSetting("Volume Level", "40");
    env.seedSetting("Option1", "False");
    env.seedSetting("Option2", "True");
    env.seedSetting("Path", "/srv/music out/");
    Form1 form;
    form.Form_Load();
    QVERIFY(env.dialogs().messages.empty());
    QCOMPARE(form.Slider1->value(), 4);
    QCOMPARE(form.Frame1->title(), QStringLiteral("Speed: 4"));
    QCOMPARE(form.Frame2->title(), QStringLiteral("Pitch: -70"));
    QCOMPARE(form.lblVolume->text(), QStringLiteral("Volume Level = 40"));
    QCOMPARE(form.Text1->text(), QStringLiteral("/srv/music out/"));
    QVERIFY(form.Option2->isChecked());
    QVERIFY(!form.Option1->isChecked());
    QVERIFY(!form.Frame3->isEnabled());
}

// "Yes" is no truth value and 2147483648 is beyond the int range, so two steps fail, each with its
// own warning box and OK button, whose text starts with the failure kind, Type mismatch or
// Overflow. The volume step after them still runs, and the failed steps leave Option1 and the
// pitch at their defaults.
void TestStartup::failingStepsAreReportedAndStartUpGoesOn()
{
    TestEnvironment env;
    env.seedSetting("Option1", "Yes");        // step 10, line 118
    env.seedSetting("Slider2", "2147483648"); // step 13, line 124
    env.seedSetting("Volume Level", "30");
    Form1 form;
    form.Form_Load();
    const QString tail = "\r\rPlease email screenshot of this message to " + platform::supportEmail();
    QCOMPARE(env.dialogs().messageTexts(),
             QStringList({"Type mismatch\r\nin Keltrune2021/08/31.Form1.Form_Load at line 118" + tail,
                          "Overflow\r\nin Keltrune2021/08/31.Form1.Form_Load at line 124" + tail}));
    for (const ShownMessage& shown : env.dialogs().messages) {
        QCOMPARE(shown.title, QStringLiteral("Application Error"));
        QCOMPARE(shown.icon, platform::MessageIcon::Warning);
        QCOMPARE(shown.buttons, platform::MessageButtons::Ok);
    }
    QVERIFY(form.Option1->isChecked());  // the failed step left the option as it was
    QCOMPARE(form.Frame2->title(), QStringLiteral("Pitch: 0"));
    QCOMPARE(form.lblVolume->text(), QStringLiteral("Volume Level = 30"));
}

// The help button shows exactly one message, with no icon.
void TestStartup::help()
{
    TestEnvironment env;
    Form1 form;
    form.Form_Load();
    QTest::mouseClick(form.PushButton7, Qt::LeftButton);
    QCOMPARE(env.dialogs().messages.size(), size_t(1));
    const ShownMessage& shown = env.dialogs().messages.front();
    QCOMPARE(shown.text, "Questions? Please contact Team Quelvar at " + platform::contactPage());
    QCOMPARE(shown.title, QString());  // the application title, not "Application Error"
    QCOMPARE(shown.icon, platform::MessageIcon::None);
}

// Without a skin file the style sheet stays empty. A file at x/o.cjs under the program folder is
// applied as the whole style sheet, and the window, Frame5 and Option1 then take the application's
// button colour as their background.
void TestStartup::skinFile()
{
    TestEnvironment env;
    {
        // This form is destroyed before the skin file is made, so only the second start-up sees
        // it.
        Form1 plain;
        plain.Form_Load();
        QVERIFY(plain.styleSheet().isEmpty());
    }
    const QByteArray sheet = "QPushButton { color: #123456; }";
    env.makeFile("program/x/o.cjs", sheet);
    Form1 form;
    form.Form_Load();
    QVERIFY(env.dialogs().messages.empty());
    QCOMPARE(form.styleSheet(), QString::fromUtf8(sheet));
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    QCOMPARE(form.palette().color(QPalette::Window), buttonFace);
    QCOMPARE(form.Frame5->palette().color(QPalette::Window), buttonFace);
    QCOMPARE(form.Option1->palette().color(QPalette::Window), buttonFace);
}

// Without HAND-M.CUR in the program folder the custom pointer falls back to the arrow; with it,
// the pointer becomes a bitmap cursor with its hot spot at (11, 0).
void TestStartup::pointers()
{
    TestEnvironment env;
    {
        Form1 without;  // no pointer file: the custom pointer has no image
        without.Form_Load();
        without.setMousePointer(PointerCustom);
        QCOMPARE(without.cursor().shape(), Qt::ArrowCursor);
    }
    QVERIFY(QFile::copy(QStringLiteral(KELTRUNE_SOURCE_DIR "/resources/HAND-M.CUR"), env.programFolder() + "/HAND-M.CUR"));
    Form1 form;
    form.Form_Load();
    QVERIFY(env.dialogs().messages.empty());
    form.setMousePointer(PointerCustom);
    QCOMPARE(form.cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(form.cursor().hotSpot(), QPoint(11, 0));

    // Long work nests; the hourglass goes with the last of it, and nothing replaces it meanwhile.
    form.beginHourglass();
    form.beginHourglass();
    form.setMousePointer(PointerCustom);
    // The custom pointer asked for inside the nested hourglass is not kept: after the outer end
    // the pointer is the default.
    form.endHourglass();
    QCOMPARE(form.MousePointer(), int(PointerHourglass));
    QCOMPARE(form.cursor().shape(), Qt::WaitCursor);
    form.endHourglass();
    QCOMPARE(form.MousePointer(), int(PointerDefault));
    form.setMousePointer(PointerCustom);
    // Outside any hourglass the custom pointer takes effect at once.
    QCOMPARE(form.MousePointer(), int(PointerCustom));
}

// The random source is fixed at 0.06, which HomePageDraw maps to the lucky draw, so start-up opens
// the home page only when platform::homePage is not empty. The draw runs from 1 at 0.0 up to 100
// at 0.999.
void TestStartup::homePageNeverOpensWithoutAnAddress()
{
    TestEnvironment env;
    platform::setRandomSource([] { return 0.06; });  // the lucky draw
    QCOMPARE(HomePageDraw(0.06), HomePageLuckyDraw);
    Form1 form;
    form.Form_Load();
    QCOMPARE(env.desktop().opened.size(), platform::homePage().isEmpty() ? 0 : 1);
    QCOMPARE(HomePageDraw(0.0), 1);
    QCOMPARE(HomePageDraw(0.999), 100);
}

// Rows show a two-word name cut to its first word and a nine-word name cut to its first six words.
void TestStartup::applicationTitle_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("title");
    QTest::newRow("no blank") << "Keltrune" << "Keltrune";
    QTest::newRow("one blank") << "Keltrune Studio" << "Keltrune";
    QTest::newRow("long") << "An Extremely Long Product Name That Keeps Going On" << "An Extremely Long Product Name That";
}

void TestStartup::applicationTitle()
{
    QFETCH(QString, product);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitle(product), title);
}

// Closing a shown form raises platform::closing, and constructing a new Form1 lowers it again, so
// a later window does not start as if it were closing.
void TestStartup::closingRaisesTheFlag()
{
    TestEnvironment env;
    Form1 form;
    form.Form_Load();
    form.show();
    form.close();
    QVERIFY(platform::closing());
    Form1 next;  // a new main window starts afresh
    QVERIFY(!platform::closing());
}

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
