#include "platform/buildsettings.h"
#include "platform/desktop.h"
#include "platform/eventpump.h"
#include "platform/settings.h"
#include "platform/textprogressbar.h"
#include "window.h"
#include "shell/startup.h"
#include "testenv.h"

#include <QtTest>
#include <QComboBox>
#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTreeView>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void accessibleNames_data();
    void accessibleNames();
    void firstStart();
    void restoresStoredValues();
    void soundChoice_data();
    void soundChoice();
    void failingStepsAreReportedAndStartUpGoesOn();
    void help();
    void skinFile();
    void pointers();
    void homePageDraw_data();
    void homePageDraw();
    void homePageFollowsTheDraw();
    void tabOrder();
    void applicationTitle_data();
    void applicationTitle();
    void closingRaisesTheFlag();
};

void TestStartup::layout_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("twips");   // the design's position
    QTest::addColumn<QRect>("pixels");  // where it stands on the screen, at 15 twips to a pixel
    QTest::addColumn<QString>("caption");
    QTest::newRow("ProgressBar1") << "ProgressBar1" << "Form1" << QRect(8040, 6290, 7800, 405) << QRect(536, 419, 520, 27) << "Progress Bar";
    QTest::newRow("Frame6") << "Frame6" << "Form1" << QRect(8040, 1650, 7800, 2145) << QRect(536, 110, 520, 143) << "Preview";
    QTest::newRow("Frame4") << "Frame4" << "Frame6" << QRect(240, 300, 7320, 1110) << QRect(16, 20, 488, 74) << "Volume Control";
    QTest::newRow("Slider3") << "Slider3" << "Frame4" << QRect(180, 315, 6930, 315) << QRect(12, 21, 462, 21) << "";
    QTest::newRow("lblVolume") << "lblVolume" << "Frame4" << QRect(705, 675, 5955, 330) << QRect(47, 45, 397, 22) << "";
    QTest::newRow("Label3") << "Label3" << "Frame4" << QRect(6720, 720, 405, 225) << QRect(448, 48, 27, 15) << "Max.";
    QTest::newRow("Label4") << "Label4" << "Frame4" << QRect(270, 720, 375, 195) << QRect(18, 48, 25, 13) << "Min.";
    QTest::newRow("PushButton3") << "PushButton3" << "Frame6" << QRect(240, 1530, 7320, 405) << QRect(16, 102, 488, 27) << "Preview Selected MP3 File";
    QTest::newRow("Frame2") << "Frame2" << "Form1" << QRect(8040, 855, 7800, 735) << QRect(536, 57, 520, 49) << "Pitch";
    QTest::newRow("Slider2") << "Slider2" << "Frame2" << QRect(120, 240, 7545, 420) << QRect(8, 16, 503, 28) << "";
    QTest::newRow("Frame5") << "Frame5" << "Form1" << QRect(8040, 3840, 7800, 1815) << QRect(536, 256, 520, 121) << "Save Option";
    QTest::newRow("Frame3") << "Frame3" << "Frame5" << QRect(480, 510, 6840, 800) << QRect(32, 34, 456, 53) << "";
    QTest::newRow("Text1") << "Text1" << "Frame3" << QRect(240, 300, 5670, 345) << QRect(16, 20, 378, 23) << "Text1";
    QTest::newRow("PushButton6") << "PushButton6" << "Frame3" << QRect(6000, 300, 600, 345) << QRect(400, 20, 40, 23) << "...";
    QTest::newRow("Option2") << "Option2" << "Frame5" << QRect(240, 1410, 3615, 255) << QRect(16, 94, 241, 17) << "Save results in folder of original file";
    QTest::newRow("Option1") << "Option1" << "Frame5" << QRect(240, 300, 3615, 255) << QRect(16, 20, 241, 17) << "Save results to this folder:";
    QTest::newRow("PushButton7") << "PushButton7" << "Form1" << QRect(120, 120, 7800, 405) << QRect(8, 8, 520, 27) << "Help";
    QTest::newRow("Frame1") << "Frame1" << "Form1" << QRect(8040, 45, 7800, 735) << QRect(536, 3, 520, 49) << "Speed / Tempo";
    QTest::newRow("Slider1") << "Slider1" << "Frame1" << QRect(120, 240, 7545, 420) << QRect(8, 16, 503, 28) << "";
    QTest::newRow("ListView1") << "ListView1" << "Form1" << QRect(120, 630, 7800, 5055) << QRect(8, 42, 520, 337) << "";
    QTest::newRow("PushButton1") << "PushButton1" << "Form1" << QRect(120, 5770, 3840, 405) << QRect(8, 385, 256, 27) << "Add MP3 File(s)";
    QTest::newRow("PushButton2") << "PushButton2" << "Form1" << QRect(4080, 5770, 3840, 405) << QRect(272, 385, 256, 27) << "Add All MP3 File(s) In Folder";
    QTest::newRow("PushButton5") << "PushButton5" << "Form1" << QRect(8040, 5770, 7800, 405) << QRect(536, 385, 520, 27) << "Start Saving";
    QTest::newRow("PushButton8") << "PushButton8" << "Form1" << QRect(120, 6290, 3840, 405) << QRect(8, 419, 256, 27) << "Clear List";
    QTest::newRow("PushButton9") << "PushButton9" << "Form1" << QRect(4080, 6290, 3840, 405) << QRect(272, 419, 256, 27) << "Load Sample/Example Files";
}

namespace {

QWidget* control(Form1& form, const QString& name)
{
    const QHash<QString, QWidget*> controls = {
        {"Form1", &form}, {"ProgressBar1", form.ProgressBar1}, {"Frame1", form.Effects->Frame1}, {"Frame2", form.Effects->Frame2},
        {"Frame3", form.Output->Frame3}, {"Frame4", form.Effects->Frame4}, {"Frame5", form.Output->Frame5}, {"Frame6", form.Effects->Frame6},
        {"Slider1", form.Effects->Slider1}, {"Slider2", form.Effects->Slider2}, {"Slider3", form.Effects->Slider3},
        {"lblVolume", form.Effects->lblVolume}, {"Label3", form.Effects->Label3}, {"Label4", form.Effects->Label4},
        {"Combo1", form.Effects->Combo1}, {"Text1", form.Output->Text1}, {"Option1", form.Output->Option1}, {"Option2", form.Output->Option2}, {"ListView1", form.FileList->ListView1},
        {"PushButton1", form.FileList->PushButton1}, {"PushButton2", form.FileList->PushButton2}, {"PushButton3", form.Effects->PushButton3},
        {"PushButton5", form.PushButton5}, {"PushButton6", form.Output->PushButton6}, {"PushButton7", form.PushButton7},
        {"PushButton8", form.FileList->PushButton8}, {"PushButton9", form.Samples->PushButton9}};
    return controls.value(name);
}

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
    QFETCH(QRect, pixels);
    QFETCH(QString, caption);
    // Each pixel value is the nearest to its twips: within half a pixel.
    for (const auto& [t, p] : {std::pair{twips.x(), pixels.x()}, {twips.y(), pixels.y()},
                               {twips.width(), pixels.width()}, {twips.height(), pixels.height()}})
        QVERIFY2(std::abs(p * 15 - t) <= 7, qPrintable(QStringLiteral("%1 twips, %2 pixels").arg(t).arg(p)));
    TestEnvironment env;
    Form1 form;  // before start-up: the captions as laid out
    QWidget* widget = ::control(form, control);
    QVERIFY(widget);
    QCOMPARE(widget->objectName(), control);
    QCOMPARE(widget->parentWidget(), ::control(form, container));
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

    QCOMPARE(form.Effects->Frame1->title(), QStringLiteral("Speed: 0"));
    QCOMPARE(form.Effects->Frame2->title(), QStringLiteral("Pitch: 0"));
    QCOMPARE(form.Effects->lblVolume->text(), QStringLiteral("Volume Level = 100"));
    QCOMPARE(form.Effects->Slider3->value(), 100);
    QCOMPARE(form.Output->Text1->text(), platform::desktopFolder() + "/");
    QVERIFY(form.Output->Option1->isChecked());
    QVERIFY(form.Output->Frame3->isEnabled());

    QCOMPARE(form.FileList->ListView1->model()->columnCount(), 1);
    QCOMPARE(form.FileList->ListView1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("MP3 File(s)"));
    QCOMPARE(form.FileList->ListView1->columnWidth(0), 467);  // 7000 twips
    QCOMPARE(form.session.inputs()->count(), 0);
    QVERIFY(form.FileList->ListView1->toolTip().startsWith("Drag and drop files here. Double-click item to remove it."));
}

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
    QCOMPARE(form.Effects->Slider1->value(), 4);
    QCOMPARE(form.Effects->Frame1->title(), QStringLiteral("Speed: 4"));
    QCOMPARE(form.Effects->Frame2->title(), QStringLiteral("Pitch: -70"));
    QCOMPARE(form.Effects->lblVolume->text(), QStringLiteral("Volume Level = 40"));
    QCOMPARE(form.Output->Text1->text(), QStringLiteral("/srv/music out/"));
    QVERIFY(form.Output->Option2->isChecked());
    QVERIFY(!form.Output->Option1->isChecked());
    QVERIFY(!form.Output->Frame3->isEnabled());
}

void TestStartup::soundChoice_data()
{
    QTest::addColumn<QString>("stored");  // empty: never stored
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("storedAfter");
    QTest::newRow("first start") << "" << "Fast" << "Finer" << "finer";
    QTest::newRow("finer") << "finer" << "Finer" << "Finer, voice" << "voice";
    QTest::newRow("voice") << "voice" << "Finer, voice" << "Fast" << "fast";
    QTest::newRow("another text") << "Finer" << "Fast" << "Finer" << "finer";
}

// The choice of sound is remembered as "Sound"; it sits on the preview frame's
// caption line, clear of the volume frame below it.
void TestStartup::soundChoice()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, chosen);
    QFETCH(QString, storedAfter);
    TestEnvironment env;
    if (!stored.isEmpty())
        env.seedSetting("Sound", stored);
    Form1 form;
    form.Form_Load();
    form.show();
    QVERIFY(env.dialogs().messages.empty());
    QComboBox* sound = form.Effects->Combo1;
    QCOMPARE(sound->currentText(), shown);
    // On this platform a screen reader names a drop-down list by its label.
    QCOMPARE(sound->accessibleName(), QStringLiteral("Sound"));
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(sound);
    QVERIFY(told);
    QCOMPARE(told->role(), QAccessible::ComboBox);
    const auto labels = told->relations(QAccessible::Label);
    QVERIFY(std::any_of(labels.begin(), labels.end(),
                        [](const auto& label) { return label.first->text(QAccessible::Name) == "Sound:"; }));
    QVERIFY(sound->isVisible());
    QVERIFY(form.Effects->Frame6->rect().contains(sound->geometry()));
    QVERIFY(!sound->geometry().intersects(form.Effects->Frame4->geometry()));
    QVERIFY(sound->height() >= sound->minimumSizeHint().height() - 2);
    sound->setCurrentIndex(sound->findText(chosen));
    QCOMPARE(ReadSetting("Sound", "<none>"), storedAfter);
    QCOMPARE(SoundEngineText(form.Effects->sound()), storedAfter);
}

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
    QVERIFY(form.Output->Option1->isChecked());  // the failed step left the option as it was
    QCOMPARE(form.Effects->Frame2->title(), QStringLiteral("Pitch: 0"));
    QCOMPARE(form.Effects->lblVolume->text(), QStringLiteral("Volume Level = 30"));
}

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

void TestStartup::skinFile()
{
    TestEnvironment env;
    {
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
    QCOMPARE(form.Output->Frame5->palette().color(QPalette::Window), buttonFace);
    QCOMPARE(form.Output->Option1->palette().color(QPalette::Window), buttonFace);
}

void TestStartup::pointers()
{
    TestEnvironment env;
    {
        Form1 without;  // no pointer file: the custom pointer has no image
        without.Form_Load();
        without.Pointer.set(PointerCustom);
        QCOMPARE(without.cursor().shape(), Qt::ArrowCursor);
    }
    QVERIFY(QFile::copy(QStringLiteral(KELTRUNE_SOURCE_DIR "/resources/HAND-M.CUR"), env.programFolder() + "/HAND-M.CUR"));
    Form1 form;
    form.Form_Load();
    QVERIFY(env.dialogs().messages.empty());
    form.Pointer.set(PointerCustom);
    QCOMPARE(form.cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(form.cursor().hotSpot(), QPoint(11, 0));

    // Long work nests; the hourglass goes with the last of it, and nothing replaces it meanwhile.
    form.Pointer.beginHourglass();
    form.Pointer.beginHourglass();
    form.Pointer.set(PointerCustom);
    form.Pointer.endHourglass();
    QCOMPARE(form.Pointer.value(), int(PointerHourglass));
    QCOMPARE(form.cursor().shape(), Qt::WaitCursor);
    form.Pointer.endHourglass();
    QCOMPARE(form.Pointer.value(), int(PointerDefault));
    form.Pointer.set(PointerCustom);
    QCOMPARE(form.Pointer.value(), int(PointerCustom));
}

void TestStartup::homePageDraw_data()
{
    QTest::addColumn<double>("random");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("opened");  // empty: nothing
    const QString page = "https://maker.example/";
    QTest::newRow("draw 7") << 0.06 << page << page;
    QTest::newRow("draw 7, top of its range") << 0.0699 << page << page;
    QTest::newRow("draw 6") << 0.0599 << page << "";
    QTest::newRow("draw 8") << 0.07 << page << "";
    QTest::newRow("draw 1") << 0.0 << page << "";
    QTest::newRow("draw 100") << 0.999 << page << "";
    QTest::newRow("draw 7, no page built in") << 0.06 << "" << "";
}

void TestStartup::homePageDraw()
{
    QFETCH(double, random);
    QFETCH(QString, page);
    QFETCH(QString, opened);
    QCOMPARE(HomePageToOpen(random, page).value_or(QUrl()), opened.isEmpty() ? QUrl() : QUrl(opened));
}

// Start-up draws once and opens what the draw says, with the build's address.
void TestStartup::homePageFollowsTheDraw()
{
    for (const double random : {0.5, 0.06}) {
        TestEnvironment env;
        int draws = 0;
        platform::setRandomSource([&draws, random] { ++draws; return random; });
        Form1 form;
        form.Form_Load();
        QCOMPARE(draws, 1);
        const std::optional<QUrl> expected = HomePageToOpen(random, platform::homePage());
        QCOMPARE(env.desktop().opened, expected ? QList<QUrl>{*expected} : QList<QUrl>{});
    }
}

// The keyboard walks the controls in the order of the window's design.
void TestStartup::tabOrder()
{
    TestEnvironment env;
    Form1 form;
    const QStringList expected = {"ListView1", "Slider1", "PushButton1", "PushButton2", "PushButton5",
                                  "PushButton7", "PushButton8", "PushButton9", "Option1", "Option2",
                                  "Text1", "PushButton6", "Slider2", "Combo1", "Slider3", "PushButton3"};
    QStringList walked;
    QWidget* widget = ::control(form, "ListView1");
    do {
        if (widget->focusPolicy() & Qt::TabFocus)
            walked.append(widget->objectName());
        widget = widget->nextInFocusChain();
    } while (widget != ::control(form, "ListView1") && walked.size() <= expected.size());
    QCOMPARE(walked, expected);
}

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
