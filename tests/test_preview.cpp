#include "engine/paths.h"
#include "engine/workfolder.h"
#include "filelist/inputlist.h"
#include "platform/eventpump.h"
#include "platform/settingsstore.h"
#include "platform/textprogressbar.h"
#include "shell/form1.h"
#include "shell/settings.h"
#include "testenv.h"
#include "toolrun.h"

#include <QtTest>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTreeWidget>
#include <functional>

namespace {

const QString IdleCaption = QStringLiteral("Preview Selected MP3 File");

QString caption(Form1& form, int slider)
{
    return slider == 1 ? form.Frame1->title() : slider == 2 ? form.Frame2->title() : form.lblVolume->text();
}

QSlider* slider(Form1& form, int number)
{
    return number == 1 ? form.Slider1 : number == 2 ? form.Slider2 : form.Slider3;
}

// Where the slider's handle is drawn.
QPoint handleCentre(QSlider* slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

// Runs `action` once, from the window's event loop, as soon as `condition` holds.
class When : public QObject {
public:
    When(std::function<bool()> condition, std::function<void()> action)
        : condition_(std::move(condition)), action_(std::move(action))
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (!fired && condition_()) {
                fired = true;
                action_();
            }
        });
        timer_.start(10);
    }
    bool fired = false;

private:
    QTimer timer_;
    std::function<bool()> condition_;
    std::function<void()> action_;
};

// What one preview showed, recorded while it ran.
struct PreviewRun {
    QList<int> states;  // the player's states in order
    QString bar;        // the bar's text, the button's caption, the pointer, the
    QString button;     // player's volume and whether the work file existed:
    int pointer = -1;   // all seen once playback had begun
    int volume = -1;
    bool tempExisted = false;
    bool played() const { return states.contains(PreviewPlayer::Playing); }
    bool endedByItself() const { return states.contains(PreviewPlayer::MediaEnded); }
};

} // namespace

class TestPreview : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void playerStates_data();
    void playerStates();
    void sliderChanges_data();
    void sliderChanges();
    void sliderClicks_data();
    void sliderClicks();
    void storeFailuresLeaveTheWindowInStep();
    void hoverPointer();
    void playsToTheEnd();
    void stopClickEndsAtOnce();
    void secondPreviewRightAfterFirst();
    void clickWhileRenderingIsIgnored();
    void refusals_data();
    void refusals();
    void unrenderableSourceEndsSilently();
    void batchAndPreviewExcludeEachOther();
    void closingDuringPlaybackEndsThePreview();

private:
    // A window after start-up with the file listed and selected and the pitch raised.
    void prepare(Form1& form);
    PreviewRun preview(Form1& form, const std::function<void()>& whilePlaying = {});
    void verifyIdle(Form1& form);

    QTemporaryDir temp_;
    QString clip_;
};

void TestPreview::initTestCase()
{
    QVERIFY(temp_.isValid());
    qputenv("TEMP", temp_.path().toUtf8());  // the work folder goes under here
    // Three seconds: a loaded machine that holds the program up for a moment
    // still finds the clip playing when it looks.
    clip_ = temp_.filePath("a clip.mp3");
    MakeMp3(clip_, 3);
}

void TestPreview::prepare(Form1& form)
{
    form.Form_Load();
    AppendItem(form.ListView1, clip_);
    form.ListView1->topLevelItem(0)->setSelected(true);
    form.Slider2->setValue(10);
}

PreviewRun TestPreview::preview(Form1& form, const std::function<void()>& whilePlaying)
{
    PreviewRun run;
    const auto recording = connect(&form.WMP1, &PreviewPlayer::playStateChanged, &form,
                                   [&run](int state) { run.states.append(state); });
    When playing([&] { return form.PushButton3->text() == "Stop"; },
                 [&] {
                     run.bar = form.ProgressBar1->text();
                     run.button = form.PushButton3->text();
                     run.pointer = form.MousePointer();
                     run.volume = form.WMP1.volume();
                     run.tempExisted = FileExists(WorkFilePath("tempmp3.mp3"));
                     if (whilePlaying)
                         whilePlaying();
                 });
    QTest::mouseClick(form.PushButton3, Qt::LeftButton);
    disconnect(recording);
    return run;
}

void TestPreview::verifyIdle(Form1& form)
{
    QCOMPARE(form.PushButton3->text(), IdleCaption);
    QCOMPARE(form.ProgressBar1->text(), QStringLiteral("Progress Bar"));
    QCOMPARE(form.ProgressBar1->barValue(), 0.0);
    QCOMPARE(form.MousePointer(), int(PointerDefault));
    QVERIFY(!form.Busy);
    QCOMPARE(form.WMP1.playState(), int(PreviewPlayer::Undefined));
    QVERIFY(!QFile::exists(WorkFilePath("tempmp3.mp3")));
}

void TestPreview::playerStates_data()
{
    QTest::addColumn<bool>("sound");
    QTest::addColumn<QList<int>>("states");
    QTest::newRow("to the end") << true << QList<int>{9, 3, 8, 1, 0};
    QTest::newRow("not sound: an error ends it") << false << QList<int>{9, 8, 1, 0};
}

// The codes the preview waits on, from opening a file to closing it.
void TestPreview::playerStates()
{
    QFETCH(bool, sound);
    QFETCH(QList<int>, states);
    QTemporaryDir dir;
    QString file = clip_;
    if (!sound) {
        file = dir.filePath("words.mp3");
        QFile words(file);
        QVERIFY(words.open(QIODevice::WriteOnly));
        words.write("these are words, not sound");
    }
    PreviewPlayer player;
    QList<int> seen;
    connect(&player, &PreviewPlayer::playStateChanged, &player, [&](int state) { seen.append(state); });
    QCOMPARE(player.playState(), int(PreviewPlayer::Undefined));
    player.setUrl(file);
    QTRY_COMPARE_WITH_TIMEOUT(player.playState(), int(PreviewPlayer::MediaEnded), 10000);
    player.stop();
    player.close();
    QCOMPARE(seen, states);
}

void TestPreview::sliderChanges_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("storeKey");
    QTest::newRow("speed page up") << 1 << int(Qt::Key_PageUp) << 1 << "Speed: 1" << "Slider1";
    QTest::newRow("speed page down") << 1 << int(Qt::Key_PageDown) << -1 << "Speed: -1" << "Slider1";
    QTest::newRow("pitch page up: a semitone") << 2 << int(Qt::Key_PageUp) << 10 << "Pitch: 10" << "Slider2";
    QTest::newRow("pitch page down") << 2 << int(Qt::Key_PageDown) << -10 << "Pitch: -10" << "Slider2";
    QTest::newRow("pitch arrow") << 2 << int(Qt::Key_Left) << -1 << "Pitch: -1" << "Slider2";
    QTest::newRow("volume page down") << 3 << int(Qt::Key_PageDown) << 95 << "Volume Level = 95" << "Volume Level";
}

void TestPreview::sliderChanges()
{
    QFETCH(int, slider);
    QFETCH(int, key);
    QFETCH(int, value);
    QFETCH(QString, caption);
    QFETCH(QString, storeKey);
    TestEnvironment env;
    {
        Form1 form;
        form.Form_Load();
        QTest::keyClick(::slider(form, slider), Qt::Key(key));
        QCOMPARE(::slider(form, slider)->value(), value);
        QCOMPARE(::caption(form, slider), caption);
        QCOMPARE(ReadSetting(storeKey, "unset"), QString::number(value));
        QCOMPARE(form.WMP1.volume(), slider == 3 ? value : 100);  // start-up's restore reached the player
    }
    Form1 next;  // remembered for the next start
    next.Form_Load();
    QCOMPARE(::slider(next, slider)->value(), value);
    QCOMPARE(::caption(next, slider), caption);
    QVERIFY(env.dialogs().messages.empty());
}

void TestPreview::sliderClicks_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("storeKey");
    QTest::newRow("speed") << 1 << -3 << "Speed: -3" << "Slider1";
    QTest::newRow("pitch") << 2 << 40 << "Pitch: 40" << "Slider2";
    QTest::newRow("volume") << 3 << 60 << "Volume Level = 60" << "Volume Level";
}

// A click on the handle moves nothing: what it does is the click handler's alone.
void TestPreview::sliderClicks()
{
    QFETCH(int, slider);
    QFETCH(int, value);
    QFETCH(QString, caption);
    QFETCH(QString, storeKey);
    TestEnvironment env;
    Form1 form;
    form.Form_Load();
    QSlider* control = ::slider(form, slider);
    control->setValue(value);
    WriteSetting(storeKey, "stale");
    form.Frame1->setTitle("stale");
    form.Frame2->setTitle("stale");
    form.lblVolume->setText("stale");
    form.WMP1.setVolume(33);

    QTest::mouseClick(control, Qt::LeftButton, {}, handleCentre(control));
    QCOMPARE(control->value(), value);
    QCOMPARE(::caption(form, slider), caption);
    QCOMPARE(ReadSetting(storeKey, "unset"), QString::number(value));
    QCOMPARE(form.WMP1.volume(), 33);  // a click leaves the player alone

    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(control->width() - 2, control->height() / 2));
    QCOMPARE(control->value(), value + control->pageStep());  // a click on the track pages
    QCOMPARE(ReadSetting(storeKey, "unset"), QString::number(value + control->pageStep()));
}

void TestPreview::storeFailuresLeaveTheWindowInStep()
{
    TestEnvironment env;
    Form1 form;
    form.Form_Load();
    platform::setSettingsFolder(env.makeFile("blocker") + "/config");  // below a plain file: unwritable
    QTest::keyClick(form.Slider3, Qt::Key_PageDown);
    QTest::mouseClick(form.Slider1, Qt::LeftButton, {}, handleCentre(form.Slider1));
    QCOMPARE(form.lblVolume->text(), QStringLiteral("Volume Level = 95"));
    QCOMPARE(form.WMP1.volume(), 95);
    const QString cannotStore = "Cannot store the setting %1 in " + env.root() + "/blocker/config/Quelvar.conf";
    QCOMPARE(env.dialogs().messageTexts(),
             QStringList({cannotStore.arg("Volume Level") + "\r\nin Keltrune2021/08/31.Form1.Slider3_Change",
                          cannotStore.arg("Slider1") + "\r\nin Keltrune2021/08/31.Form1.Slider1_Click"}));
    QCOMPARE(env.dialogs().messages.front().title, QStringLiteral("Application Error"));
}

void TestPreview::hoverPointer()
{
    TestEnvironment env;
    Form1 form;
    form.Form_Load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto over = [&](QWidget* control, QPoint at) {
        QTest::mouseMove(control, at);
        QCoreApplication::processEvents();
        return form.MousePointer();
    };
    const QPoint bareBackground(532, 100);  // between the list and the frames
    QVERIFY(!form.childAt(bareBackground));
    const QList<QWidget*> buttons = {form.PushButton1, form.PushButton2, form.PushButton3, form.PushButton5,
                                     form.PushButton6, form.PushButton7, form.PushButton8, form.PushButton9};
    const QList<QGroupBox*> frames = {form.Frame1, form.Frame2, form.Frame3, form.Frame4, form.Frame5, form.Frame6};
    for (QWidget* button : buttons) {
        QCOMPARE(over(button, button->rect().center()), int(PointerCustom));
        QCOMPARE(over(&form, bareBackground), int(PointerDefault));
    }
    for (QGroupBox* frame : frames) {
        QCOMPARE(over(form.PushButton7, form.PushButton7->rect().center()), int(PointerCustom));
        QCOMPARE(over(frame, QPoint(3, frame->height() - 3)), int(PointerDefault));
    }
    QCOMPARE(over(form.PushButton1, form.PushButton1->rect().center()), int(PointerCustom));
    QCOMPARE(over(form.ListView1->viewport(), QPoint(20, 20)), int(PointerDefault));
    // A control without a rule keeps what the last one set, even inside a frame.
    QCOMPARE(over(form.PushButton3, QPoint(5, 5)), int(PointerCustom));
    QCOMPARE(over(form.Slider3, form.Slider3->rect().center()), int(PointerCustom));
    QCOMPARE(over(form.lblVolume, QPoint(2, 2)), int(PointerCustom));
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);  // no pointer file here: the hand has no image

    Hourglass working(form);  // long work: the hourglass stays wherever the pointer goes
    QCOMPARE(over(form.PushButton5, form.PushButton5->rect().center()), int(PointerHourglass));
    QCOMPARE(over(form.Frame5, QPoint(3, 3)), int(PointerHourglass));
    QCOMPARE(over(form.ListView1->viewport(), QPoint(20, 20)), int(PointerHourglass));
    QCOMPARE(over(&form, bareBackground), int(PointerHourglass));
    QCOMPARE(form.cursor().shape(), Qt::WaitCursor);
}

void TestPreview::playsToTheEnd()
{
    TestEnvironment env;
    Form1 form;
    prepare(form);
    form.Slider3->setValue(40);
    int volumeAfterMove = -1;
    const PreviewRun run = preview(form, [&] {
        form.Slider3->setValue(70);  // heard at once
        volumeAfterMove = form.WMP1.volume();
    });
    QVERIFY(run.played());
    QVERIFY(run.endedByItself());
    QCOMPARE(run.bar, QStringLiteral("Playing: a clip.mp3"));
    QCOMPARE(run.button, QStringLiteral("Stop"));
    QCOMPARE(run.pointer, int(PointerHourglass));
    QCOMPARE(run.volume, 40);
    QCOMPARE(volumeAfterMove, 70);
    QVERIFY(run.tempExisted);
    verifyIdle(form);
    QVERIFY(env.dialogs().messages.empty());
}

void TestPreview::stopClickEndsAtOnce()
{
    TestEnvironment env;
    Form1 form;
    prepare(form);
    const PreviewRun run = preview(form, [&] { QTest::mouseClick(form.PushButton3, Qt::LeftButton); });
    QVERIFY(run.played());
    QVERIFY(!run.endedByItself());  // stopped, not played out
    QCOMPARE(run.bar, QStringLiteral("Playing: a clip.mp3"));
    verifyIdle(form);
    QVERIFY(env.dialogs().messages.empty());
}

void TestPreview::secondPreviewRightAfterFirst()
{
    TestEnvironment env;
    Form1 form;
    prepare(form);
    const PreviewRun first = preview(form);
    const PreviewRun second = preview(form);
    for (const PreviewRun& run : {first, second}) {
        QVERIFY(run.played());
        QVERIFY(run.endedByItself());
        QVERIFY(run.tempExisted);
    }
    verifyIdle(form);
}

void TestPreview::clickWhileRenderingIsIgnored()
{
    TestEnvironment env;
    Form1 form;
    prepare(form);
    When rendering([&] { return form.ProgressBar1->text().startsWith("Processing: "); },
                   [&] {
                       QCOMPARE(form.PushButton3->text(), IdleCaption);
                       QTest::mouseClick(form.PushButton3, Qt::LeftButton);
                   });
    const PreviewRun run = preview(form);
    QVERIFY(rendering.fired);
    QCOMPARE(run.states.count(PreviewPlayer::Transitioning), 1);  // one playback only
    QVERIFY(run.endedByItself());
    verifyIdle(form);
    QVERIFY(env.dialogs().messages.empty());
}

void TestPreview::refusals_data()
{
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty list") << false << false << 2 << 0 << "No files selected.";
    QTest::newRow("no selection") << true << false << 0 << 10 << "No files selected.";
    QTest::newRow("no change, volume aside") << true << true << 0 << 0 << "No changes applied.";
}

void TestPreview::refusals()
{
    QFETCH(bool, listed);
    QFETCH(bool, selected);
    QFETCH(int, speed);
    QFETCH(int, pitch);
    QFETCH(QString, message);
    TestEnvironment env;
    Form1 form;
    form.Form_Load();
    form.Slider3->setValue(30);
    if (listed)
        AppendItem(form.ListView1, clip_);
    if (selected)
        form.ListView1->topLevelItem(0)->setSelected(true);
    form.Slider1->setValue(speed);
    form.Slider2->setValue(pitch);
    const PreviewRun run = preview(form);
    QCOMPARE(env.dialogs().messageTexts(), QStringList{message});
    QCOMPARE(env.dialogs().messages.front().title, QString());
    QVERIFY(run.states.isEmpty());
    verifyIdle(form);
}

void TestPreview::unrenderableSourceEndsSilently()
{
    TestEnvironment env;
    Form1 form;
    form.Form_Load();
    AppendItem(form.ListView1, env.makeFile("not sound.mp3", "these are words, not sound"));
    form.ListView1->topLevelItem(0)->setSelected(true);
    form.Slider1->setValue(-2);
    const PreviewRun run = preview(form);
    QVERIFY(run.states.isEmpty());  // nothing reached the player
    verifyIdle(form);
    QVERIFY2(env.dialogs().messages.empty(), qPrintable(env.dialogs().messageTexts().join('\n')));
}

void TestPreview::batchAndPreviewExcludeEachOther()
{
    TestEnvironment env;
    Form1 form;
    prepare(form);
    const QString out = env.root() + "/out/";
    QVERIFY(QDir().mkpath(out));
    form.Option1->setChecked(true);
    form.Text1->setText(out);

    // "Start Saving" during a preview does nothing.
    const PreviewRun run = preview(form, [&] { QTest::mouseClick(form.PushButton5, Qt::LeftButton); });
    QVERIFY(run.endedByItself());
    QVERIFY(env.dialogs().messages.empty());
    QVERIFY(QDir(out).isEmpty());

    // The preview button during a batch run does nothing either.
    QList<int> states;
    connect(&form.WMP1, &PreviewPlayer::playStateChanged, &form, [&](int state) { states.append(state); });
    When converting([&] { return form.ProgressBar1->text().startsWith("Processing: "); },
                    [&] { QTest::mouseClick(form.PushButton3, Qt::LeftButton); });
    QTest::mouseClick(form.PushButton5, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form.Busy, 60000);
    QVERIFY(converting.fired);
    QVERIFY(states.isEmpty());
    QCOMPARE(env.dialogs().messageTexts(), QStringList{"Done."});
    QVERIFY(FileExists(out + "a clip_recorded.mp3"));
    verifyIdle(form);
}

void TestPreview::closingDuringPlaybackEndsThePreview()
{
    TestEnvironment env;
    Form1 form;
    prepare(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const PreviewRun run = preview(form, [&] { form.close(); });
    QVERIFY(platform::closing());
    QVERIFY(run.played());
    QVERIFY(!run.endedByItself());  // the handler gave up at once instead of playing on
    QVERIFY(!form.Busy);
    QCOMPARE(form.WMP1.playState(), int(PreviewPlayer::Undefined));
    QVERIFY(!QFile::exists(WorkFilePath("tempmp3.mp3")));
}

QTEST_MAIN(TestPreview)
#include "test_preview.moc"
