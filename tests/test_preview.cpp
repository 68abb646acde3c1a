/*
 * Tests previewing the selected song. It covers the speed, pitch and volume sliders and what they
 * store, the pointer shapes on hover, the progress bar during a preview, and how a preview starts,
 * changes, ends or refuses to start. Most tests build a TestEnvironment and a Form1 and call
 * prepare, which lists and selects one fixture file and moves the pitch so the preview has a
 * change to apply. Playback goes through the form's PreviewSession, reached as Effects->WMP1. Its
 * state changes arrive later from the event loop, so tests wait with the QTRY macros instead of
 * checking right after a click. A preview is ended by waitIdle and then verifyIdle: the first
 * waits for Idle and a form that is no longer busy, and the second checks that the window looks
 * idle again and no child process is left. PreviewRecord collects the states and outcomes of one
 * run.
 */
#include "engine/paths.h"
#include "platform/settingsstore.h"
#include "platform/textprogressbar.h"
#include "previewrecord.h"
#include "window.h"
#include "platform/settings.h"
#include "testenv.h"
#include "toolrun.h"

#include <QtTest>
#include <QTreeView>
#include <QGroupBox>
#include <QLabel>
#include <QMediaDevices>
#include <QAudioDevice>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <functional>

using State = PreviewSession::State;
using Outcome = PreviewSession::Outcome;

namespace {

// The preview button's caption while nothing plays.
const QString IdleCaption = QStringLiteral("Preview Selected MP3 File");

// Sliders are numbered 1 to 3. This returns where each one shows its value: the speed frame's
// title, the pitch frame's title, and the volume label for any other number.
QString caption(Form1& form, int slider)
{
    return slider == 1 ? form.Effects->Frame1->title() : slider == 2 ? form.Effects->Frame2->title() : form.Effects->lblVolume->text();
}

// Uses the same numbering, and any number but 1 or 2 gives Slider3.
QSlider* slider(Form1& form, int number)
{
    return number == 1 ? form.Effects->Slider1 : number == 2 ? form.Effects->Slider2 : form.Effects->Slider3;
}

// Where the slider's handle is drawn.
QPoint handleCentre(QSlider* slider)
{
    // The style option is filled from the slider's current state, so the style gives the handle's
    // rectangle just as it paints it. A click at its centre hits the handle and not the track.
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
    // Polls condition every 10 ms on a timer this object owns, so polling ends when the object is
    // destroyed. The timer keeps running after the action, and fired keeps the action to one run.
    When(std::function<bool()> condition, std::function<void()> action)
        : condition_(std::move(condition)), action_(std::move(action))
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (!fired && condition_()) {
                fired = true;
                action_();
            }
        });
        // Ticks are handled only while an event loop runs, such as inside the QTRY waits.
        timer_.start(10);
    }
    // The test reads this afterwards to prove the action ran.
    bool fired = false;

private:
    QTimer timer_;
    std::function<bool()> condition_;
    std::function<void()> action_;
};

// The press and release are posted, not sent, so clicks made by consecutive calls reach their
// widgets in order once the event loop runs, with no handling between the calls.
void postClick(QWidget* widget)
{
    const QPointF at = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(at);
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    // The release carries no held buttons, since none is down after it.
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
}

} // namespace

class TestPreview : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sliderChanges_data();
    void sliderChanges();
    void sliderClicks_data();
    void sliderClicks();
    void storeFailuresLeaveTheWindowInStep();
    void hoverPointer();
    void playingShows();
    void changesReachThePreview_data();
    void changesReachThePreview();
    void endsAtOnce_data();
    void endsAtOnce();
    void clearRightAfterPreviewIsHarmless();
    void refusals_data();
    void refusals();
    void unreadableFileSaysSo();
    void batchAndPreviewExcludeEachOther();
    void noSoundOutput();

private:
    // A window after start-up with `file` listed and selected and the pitch a semitone up.
    void prepare(Form1& form, const QString& file);
    void startPlaying(Form1& form);
    void stopAndVerifyIdle(Form1& form);
    void verifyIdle(Form1& form);
    void waitIdle(Form1& form);

    // Sound files shared by every test and prepared once in initTestCase.
    PreviewFixtures fixtures_;
};

void TestPreview::initTestCase()
{
    QVERIFY(fixtures_.prepare(20));  // nothing here plays more than a few seconds of it
    // Temporary files go under the fixtures' folder.
    qputenv("TEMP", fixtures_.dir.path().toUtf8());
}

void TestPreview::prepare(Form1& form, const QString& file)
{
    form.Form_Load();
    form.session.inputs()->append({file});
    SelectRow(form, 0);
    // Pitch 10 is a semitone up. With speed and pitch both at zero the preview is refused, as the
    // refusals test shows, so prepare always leaves one change to apply.
    form.Effects->Slider2->setValue(10);
}

void TestPreview::startPlaying(Form1& form)
{
    QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton);
    // Waits only for Playing, with the QTRY macros' default timeout.
    QTRY_COMPARE(form.Effects->WMP1.state(), State::Playing);
}

void TestPreview::stopAndVerifyIdle(Form1& form)
{
    form.Effects->WMP1.stop();
    waitIdle(form);
    verifyIdle(form);
}

// Idle, and no SoX check of a preview still on its way.
void TestPreview::waitIdle(Form1& form)
{
    QTRY_VERIFY_WITH_TIMEOUT(form.Effects->WMP1.state() == State::Idle && !form.session.busy(), 20000);
}

void TestPreview::verifyIdle(Form1& form)
{
    QCOMPARE(form.Effects->WMP1.state(), State::Idle);
    QCOMPARE(form.Effects->PushButton3->text(), IdleCaption);
    // The bar's resting text, with its fill back at zero.
    QCOMPARE(form.ProgressBar1->text(), QStringLiteral("Progress Bar"));
    QCOMPARE(form.ProgressBar1->barValue(), 0.0);
    QCOMPARE(form.Pointer.value(), int(PointerDefault));
    QVERIFY(!form.session.busy());
    // No child process may outlive the preview.
    QCOMPARE(ChildProcesses(), QList<qint64>());
}

void TestPreview::sliderChanges_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("storeKey");
    // Each value is what one key gives from the start-up state: speed pages by 1 and pitch by 10,
    // and volume goes down from 100 to 95.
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
        // The helpers are written with :: because QFETCH declares a local named slider that hides
        // the helper of that name.
        QTest::keyClick(::slider(form, slider), Qt::Key(key));
        QCOMPARE(::slider(form, slider)->value(), value);
        QCOMPARE(::caption(form, slider), caption);
        // Each value is stored as the text of its number.
        QCOMPARE(ReadSetting(storeKey, "unset"), QString::number(value));
        // Changing speed or pitch leaves the player at 100.
        QCOMPARE(form.Effects->WMP1.volume(), slider == 3 ? value : 100);  // start-up's restore reached the player
    }
    Form1 next;  // remembered for the next start
    next.Form_Load();
    QCOMPARE(::slider(next, slider)->value(), value);
    QCOMPARE(::caption(next, slider), caption);
    // No change raised a message, either while changing or during the second start-up.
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
    // The value is set first, and then the stored key, every caption and the player's volume are
    // made stale, so the click's own effects can be told apart.
    control->setValue(value);
    WriteSetting(storeKey, "stale");
    form.Effects->Frame1->setTitle("stale");
    form.Effects->Frame2->setTitle("stale");
    form.Effects->lblVolume->setText("stale");
    form.Effects->WMP1.setVolume(33);

    // The click lands on the handle, so the value cannot move and only the click handler acts.
    QTest::mouseClick(control, Qt::LeftButton, {}, handleCentre(control));
    QCOMPARE(control->value(), value);
    QCOMPARE(::caption(form, slider), caption);
    QCOMPARE(ReadSetting(storeKey, "unset"), QString::number(value));
    QCOMPARE(form.Effects->WMP1.volume(), 33);  // a click leaves the player alone

    // This click lands near the right end of the track, away from the handle.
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
    // Slider3's change and Slider1's click each try to write and fail, but the label and the
    // player still follow the change.
    QTest::keyClick(form.Effects->Slider3, Qt::Key_PageDown);
    QTest::mouseClick(form.Effects->Slider1, Qt::LeftButton, {}, handleCentre(form.Effects->Slider1));
    QCOMPARE(form.Effects->lblVolume->text(), QStringLiteral("Volume Level = 95"));
    QCOMPARE(form.Effects->WMP1.volume(), 95);
    // Each failure names the key and the store file, and the next line names the handler that made
    // the write.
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
    // Moves the mouse onto a point of a control, lets the hover events be handled, and returns the
    // pointer the form chose.
    auto over = [&](QWidget* control, QPoint at) {
        QTest::mouseMove(control, at);
        QCoreApplication::processEvents();
        return form.Pointer.value();
    };
    const QPoint bareBackground(532, 100);  // between the list and the frames
    // Fails at once if the layout puts any control at that point.
    QVERIFY(!form.childAt(bareBackground));
    const QList<QWidget*> buttons = {form.FileList->PushButton1, form.FileList->PushButton2, form.Effects->PushButton3, form.PushButton5,
                                     form.Output->PushButton6, form.PushButton7, form.FileList->PushButton8, form.Samples->PushButton9};
    const QList<QGroupBox*> frames = {form.Effects->Frame1, form.Effects->Frame2, form.Output->Frame3, form.Effects->Frame4, form.Output->Frame5, form.Effects->Frame6};
    // Each button sets the custom pointer and the bare background sets it back, so every button is
    // checked starting from the default.
    for (QWidget* button : buttons) {
        QCOMPARE(over(button, button->rect().center()), int(PointerCustom));
        QCOMPARE(over(&form, bareBackground), int(PointerDefault));
    }
    // Each frame is entered straight from a button, to show that the frame resets the custom
    // pointer.
    for (QGroupBox* frame : frames) {
        QCOMPARE(over(form.PushButton7, form.PushButton7->rect().center()), int(PointerCustom));
        QCOMPARE(over(frame, QPoint(3, frame->height() - 3)), int(PointerDefault));
    }
    QCOMPARE(over(form.FileList->PushButton1, form.FileList->PushButton1->rect().center()), int(PointerCustom));
    // The list's viewport also resets the pointer.
    QCOMPARE(over(form.FileList->ListView1->viewport(), QPoint(20, 20)), int(PointerDefault));
    // A control without a rule keeps what the last one set, even inside a frame.
    QCOMPARE(over(form.Effects->PushButton3, QPoint(5, 5)), int(PointerCustom));
    QCOMPARE(over(form.Effects->Slider3, form.Effects->Slider3->rect().center()), int(PointerCustom));
    QCOMPARE(over(form.Effects->lblVolume, QPoint(2, 2)), int(PointerCustom));
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);  // no pointer file here: the hand has no image

    form.Pointer.beginHourglass();  // long work: the hourglass stays wherever the pointer goes
    QCOMPARE(over(form.PushButton5, form.PushButton5->rect().center()), int(PointerHourglass));
    QCOMPARE(over(form.Output->Frame5, QPoint(3, 3)), int(PointerHourglass));
    QCOMPARE(over(form.FileList->ListView1->viewport(), QPoint(20, 20)), int(PointerHourglass));
    QCOMPARE(over(&form, bareBackground), int(PointerHourglass));
    // While the hourglass is on, the window's cursor is the wait shape.
    QCOMPARE(form.cursor().shape(), Qt::WaitCursor);
}

// The preview as the window shows it, from the click to the song's end.
void TestPreview::playingShows()
{
    TestEnvironment env;
    Form1 form;
    prepare(form, fixtures_.clip);
    form.Effects->Slider1->setValue(2);  // twice as fast: the end comes in half the time
    // The volume is set before the click so the preview is seen starting at it.
    form.Effects->Slider3->setValue(40);
    PreviewRecord run(form.Effects->WMP1);
    QString textWhileStarting;
    // Keeps the bar's text at the moment Starting is reached, since the QTRY wait below would only
    // see the later text.
    connect(&form.Effects->WMP1, &PreviewSession::stateChanged, &run.context, [&](State state) {
        if (state == State::Starting)
            textWhileStarting = form.ProgressBar1->text();
    });
    QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton);
    // The click has returned: the sound is on its way, once SoX is found.
    QCOMPARE(form.Effects->PushButton3->text(), IdleCaption);
    // The hourglass and the busy flag are set before the click returns.
    QCOMPARE(form.Pointer.value(), int(PointerHourglass));
    QVERIFY(form.session.busy());

    QTRY_COMPARE(form.Effects->WMP1.state(), State::Playing);
    QCOMPARE(textWhileStarting, QStringLiteral("Processing: a clip.mp3"));
    QCOMPARE(form.ProgressBar1->text(), QStringLiteral("Playing: a clip.mp3"));
    QCOMPARE(form.Effects->PushButton3->text(), QStringLiteral("Stop"));
    // The hourglass stays on for as long as the preview plays.
    QCOMPARE(form.Pointer.value(), int(PointerHourglass));
    QCOMPARE(form.Effects->WMP1.volume(), 40);
    form.Effects->Slider3->setValue(70);
    // A volume change during a preview reaches the player at once, without a restart.
    QCOMPARE(form.Effects->WMP1.volume(), 70);
    QTRY_VERIFY(form.ProgressBar1->barValue() > 10);  // the bar follows the song

    waitIdle(form);
    QCOMPARE(run.outcomes, QList<Outcome>{Outcome::Ended});  // the end of the song, not a stop
    verifyIdle(form);
    QVERIFY(env.dialogs().messages.empty());
}

// The three ways changesReachThePreview changes a playing preview.
enum class Change { SpeedKey, PitchDrag, BarClick };

void TestPreview::changesReachThePreview_data()
{
    // effect names the sound effect the restarted process must carry, and value is its argument.
    // The drag row's empty value is filled in from where the handle ends.
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("effect");
    QTest::addColumn<QString>("value");
    QTest::newRow("speed by keyboard") << Change::SpeedKey << "tempo" << "1.88774862536339";  // 2 / 2^(100/1200)
    QTest::newRow("pitch by a drag, once when let go") << Change::PitchDrag << "speed" << "";
    // Pitch 10 from prepare, times 10, gives 100c. A seek restarts with the pitch unchanged.
    QTest::newRow("a click on the bar") << Change::BarClick << "speed" << "100c";
}

// A slider's change while playing reaches the preview (a drag once, when the
// handle is let go), a click on the bar seeks there, and the bar keeps saying
// what plays.
void TestPreview::changesReachThePreview()
{
    QFETCH(Change, change);
    QFETCH(QString, effect);
    QFETCH(QString, value);
    TestEnvironment env;
    Form1 form;
    prepare(form, fixtures_.song);
    // Speed starts at 1, so one Page Up brings it to 2, the 2 in the tempo row's value.
    form.Effects->Slider1->setValue(1);
    QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton);
    // Waits for half a second of playback and a known length, so that positions and the bar's
    // three-quarter point mean something.
    QTRY_VERIFY(form.Effects->WMP1.state() == State::Playing && form.Effects->WMP1.position() > 0.5 && form.Effects->WMP1.length() > 0);
    // The process streaming the sound now, which the restart must replace.
    const qint64 before = StreamingChild();
    QVERIFY(before != 0);

    // Where the restarted stream should begin. By default that is the position when the change is
    // made.
    double expectedStart = form.Effects->WMP1.position();
    switch (change) {
    case Change::SpeedKey:
        QTest::keyClick(form.Effects->Slider1, Qt::Key_PageUp);
        break;
    case Change::PitchDrag: {
        const QPoint from = handleCentre(form.Effects->Slider2);
        QTest::mousePress(form.Effects->Slider2, Qt::LeftButton, {}, from);
        QTest::mouseMove(form.Effects->Slider2, from + QPoint(40, 0));
        QTest::mouseMove(form.Effects->Slider2, from + QPoint(80, 0));
        QVERIFY(form.Effects->Slider2->value() > 10);
        // The handle is held for a while to show that no restart happens during the drag.
        QTest::qWait(200);
        QCOMPARE(StreamingChild(), before);  // nothing restarts while the handle is held
        // Only the release restarts the stream, so the expected start is taken just before it.
        expectedStart = form.Effects->WMP1.position();
        QTest::mouseRelease(form.Effects->Slider2, Qt::LeftButton, {}, from + QPoint(80, 0));
        // The slider's value times 10, in cents: for example, 13 gives 130c.
        value = QString::number(form.Effects->Slider2->value() * 10) + u'c';
        break;
    }
    case Change::BarClick:
        // The click is at three quarters of the bar's width, so playback should restart at three
        // quarters of the song.
        expectedStart = 0.75 * form.Effects->WMP1.length();
        QTest::mouseClick(form.ProgressBar1, Qt::LeftButton, {},
                          QPoint(form.ProgressBar1->width() * 3 / 4, form.ProgressBar1->height() / 2));
        break;
    }
    // A zero result fails the test: the check finds no new process that replaced before with this
    // effect, value and start.
    QVERIFY(VerifyRestartedAt(before, effect, value, expectedStart) != 0);
    QCOMPARE(form.Effects->WMP1.state(), State::Playing);
    QCOMPARE(form.ProgressBar1->text(), QStringLiteral("Playing: a song.mp3"));
    stopAndVerifyIdle(form);
}

void TestPreview::endsAtOnce_data()
{
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("the first click on Stop") << false;
    QTest::newRow("closing the window") << true;
}

void TestPreview::endsAtOnce()
{
    QFETCH(bool, closeWindow);
    TestEnvironment env;
    Form1 form;
    prepare(form, fixtures_.song);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    PreviewRecord run(form.Effects->WMP1);
    startPlaying(form);
    if (closeWindow) {
        form.close();
    } else {
        QCOMPARE(form.Effects->PushButton3->text(), QStringLiteral("Stop"));
        QTest::mousePress(form.Effects->PushButton3, Qt::LeftButton);
        QTest::mouseRelease(form.Effects->PushButton3, Qt::LeftButton);
    }
    // Just after the stop or the close, the session is already Stopping or Idle, with no extra
    // turn of the event loop.
    QVERIFY(form.Effects->WMP1.state() == State::Stopping || form.Effects->WMP1.state() == State::Idle);
    waitIdle(form);
    // Both ways end with a single Stopped outcome.
    QCOMPARE(run.outcomes, QList<Outcome>{Outcome::Stopped});
    verifyIdle(form);
    QVERIFY(env.dialogs().messages.empty());
}

// The click behind "Preview" finds the preview under way: the list stays as it
// is (the hourglass shows) and nothing fails.
void TestPreview::clearRightAfterPreviewIsHarmless()
{
    TestEnvironment env;
    Form1 form;
    prepare(form, fixtures_.clip);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Both clicks are posted, so they arrive back to back from the event loop and the clear comes
    // while the preview is still starting.
    postClick(form.Effects->PushButton3);
    postClick(form.FileList->PushButton8);
    QTRY_COMPARE(form.Effects->WMP1.state(), State::Playing);
    QCOMPARE(form.ProgressBar1->text(), QStringLiteral("Playing: a clip.mp3"));
    // The one file is still listed after the clear.
    QCOMPARE(form.session.inputs()->count(), 1);
    stopAndVerifyIdle(form);
    QVERIFY2(env.dialogs().messages.empty(), qPrintable(env.dialogs().messageTexts().join('\n')));
}

void TestPreview::refusals_data()
{
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<QString>("message");
    // Nothing is listed or selected. Speed is nonzero, so only the missing selection causes the
    // refusal.
    QTest::newRow("empty list") << false << false << 2 << 0 << "No files selected.";
    // A listed but unselected file is refused with the same message.
    QTest::newRow("no selection") << true << false << 0 << 10 << "No files selected.";
    // The file is listed and selected, but speed and pitch are at zero. The volume of 30 set above
    // does not count as a change.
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
    form.Effects->Slider3->setValue(30);
    if (listed)
        form.session.inputs()->append({fixtures_.clip});
    if (selected)
        SelectRow(form, 0);
    form.Effects->Slider1->setValue(speed);
    form.Effects->Slider2->setValue(pitch);
    PreviewRecord run(form.Effects->WMP1);
    QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton);
    QCOMPARE(env.dialogs().messageTexts(), QStringList{message});
    // Refusals are shown without a title.
    QCOMPARE(env.dialogs().messages.front().title, QString());
    // The session never changed state, so no preview began.
    QVERIFY(run.states.isEmpty());
    verifyIdle(form);
}

// Nothing to hear: back to idle without a message, but the bar says why for a while.
void TestPreview::unreadableFileSaysSo()
{
    TestEnvironment env;
    Form1 form;
    prepare(form, env.makeFile("not sound.mp3", "these are words, not sound"));
    QCOMPARE(form.Effects->cannotPlayMilliseconds, 3000);  // the program shows it three seconds
    // Shortened so the test does not wait three seconds.
    form.Effects->cannotPlayMilliseconds = 300;
    PreviewRecord run(form.Effects->WMP1);
    QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton);
    waitIdle(form);
    // The run ends as Failed and never reaches Playing.
    QCOMPARE(run.outcomes, QList<Outcome>{Outcome::Failed});
    QVERIFY(!run.states.contains(State::Playing));
    QCOMPARE(form.ProgressBar1->text(), QStringLiteral("Cannot play: not sound.mp3"));
    QCOMPARE(form.Effects->PushButton3->text(), IdleCaption);
    QVERIFY(!form.session.busy());
    QTRY_COMPARE_WITH_TIMEOUT(form.ProgressBar1->text(), QStringLiteral("Progress Bar"), 5000);
    // idleMs is when the record saw Idle. The text lasts at least the 300 ms it is given, minus 10
    // ms of slack.
    QVERIFY(run.clock.elapsed() - run.idleMs >= 290);  // shown for the time it is given
    verifyIdle(form);
    QVERIFY2(env.dialogs().messages.empty(), qPrintable(env.dialogs().messageTexts().join('\n')));
}

void TestPreview::batchAndPreviewExcludeEachOther()
{
    TestEnvironment env;
    Form1 form;
    prepare(form, fixtures_.clip);
    const QString out = env.root() + "/out/";
    QVERIFY(QDir().mkpath(out));
    // The first option with a real folder gives the batch somewhere to write.
    form.Output->Option1->setChecked(true);
    form.Output->Text1->setText(out);

    // "Start Saving" during a preview does nothing.
    startPlaying(form);
    QTest::mouseClick(form.PushButton5, Qt::LeftButton);
    QVERIFY(env.dialogs().messages.empty());
    // The save wrote nothing while the preview played.
    QVERIFY(QDir(out).isEmpty());
    stopAndVerifyIdle(form);

    // The preview button during a batch run does nothing either.
    PreviewRecord run(form.Effects->WMP1);
    // Clicks the preview button once, from the event loop, as soon as the bar says a file is being
    // converted, so the click falls inside the batch run.
    When converting([&] { return form.ProgressBar1->text().startsWith("Processing: "); },
                    [&] { QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton); });
    QTest::mouseClick(form.PushButton5, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form.session.busy(), 60000);
    // Shows that the click really happened during the run.
    QVERIFY(converting.fired);
    // The click started no preview: the session's state never changed.
    QVERIFY(run.states.isEmpty());
    QCOMPARE(env.dialogs().messageTexts(), QStringList{"Done."});
    // The batch still finishes and writes its output, named after the input with _recorded added.
    QVERIFY(FileExists(out + "a clip_recorded.mp3"));
    verifyIdle(form);
}

// Run by itself with no sound server to reach (test_preview_without_sound).
void TestPreview::noSoundOutput()
{
    // Skips wherever a default audio output exists, because the test needs its absence.
    if (!QMediaDevices::defaultAudioOutput().isNull())
        QSKIP("There is a sound output here; test_preview_without_sound runs this without one.");
    TestEnvironment env;
    Form1 form;
    prepare(form, fixtures_.clip);
    QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton);
    waitIdle(form);
    // Without a sound output the preview ends at once with this message and leaves the window
    // idle.
    QCOMPARE(env.dialogs().messageTexts(), QStringList{"No sound output is available."});
    verifyIdle(form);
}

QTEST_MAIN(TestPreview)
#include "test_preview.moc"
