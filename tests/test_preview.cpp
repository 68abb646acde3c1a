#include "engine/paths.h"
#include "engine/soxcommand.h"
#include "engine/soxstream.h"
#include "platform/settingsstore.h"
#include "platform/textprogressbar.h"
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
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

using State = PreviewSession::State;
using Outcome = PreviewSession::Outcome;

namespace {

const QString IdleCaption = QStringLiteral("Preview Selected MP3 File");
// What SoX streams to the output: 16-bit stereo at 44.1 kHz.
constexpr qint64 BytesPerSecond = 44100 * 2 * 2;

QString caption(Form1& form, int slider)
{
    return slider == 1 ? form.Effects->Frame1->title() : slider == 2 ? form.Effects->Frame2->title() : form.Effects->lblVolume->text();
}

QSlider* slider(Form1& form, int number)
{
    return number == 1 ? form.Effects->Slider1 : number == 2 ? form.Effects->Slider2 : form.Effects->Slider3;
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

// The SoX child that streams sound (the length probe aside); 0 when there is none.
qint64 StreamingChild() { return ChildWithArgument(QStringLiteral("trim")); }

// The value that follows `name` on the child's command line.
QString ArgumentAfter(qint64 pid, const QString& name)
{
    const QStringList arguments = ArgumentsOf(pid);
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

// How much the child has written so far, by the system's count.
qint64 BytesWrittenBy(qint64 pid)
{
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// Gives the file an ID3v2 length frame (TLEN) that says `seconds`, whatever its audio holds.
void ClaimLength(const QString& path, double seconds)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TLEN", TagLib::String::Latin1);
    frame->setText(TagLib::String::number(int(seconds * 1000)));
    file.ID3v2Tag(true)->addFrame(frame);
    QVERIFY(file.save());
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

// What one preview went through, as the session reported it.
struct Recorder {
    explicit Recorder(PreviewSession& session)
    {
        clock.start();
        QObject::connect(&session, &PreviewSession::stateChanged, &context, [this](State state) {
            states.append(state);
            if (state == State::Playing)
                firstSoundMs = clock.elapsed();
            if (state == State::Idle)
                idleMs = clock.elapsed();
        });
        QObject::connect(&session, &PreviewSession::positionChanged, &context, [this](double seconds) {
            lastPosition = seconds;
            lastPositionMs = clock.elapsed();
        });
        QObject::connect(&session, &PreviewSession::finished, &context, [this](Outcome how) { outcomes.append(how); });
    }
    // Where the song was when the session went idle, by the last position it told.
    double positionAtIdle() const { return lastPosition + (idleMs - lastPositionMs) / 1000.0; }
    QObject context;
    QElapsedTimer clock;
    QList<State> states;
    QList<Outcome> outcomes;
    qint64 firstSoundMs = -1;
    qint64 idleMs = -1;
    double lastPosition = -1;
    qint64 lastPositionMs = -1;
};

void postClick(QWidget* widget)
{
    const QPointF at = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(at);
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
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
    void streamKeepsSoxBack();
    void streamEndings_data();
    void streamEndings();
    void playsToTheLastSample();
    void firstSoundBeforeTheRenderCouldFinish();
    void soxStaysAboutASecondAhead();
    void liveChangesGoOnFromThePlace_data();
    void liveChangesGoOnFromThePlace();
    void keepsPlayingThroughManyChanges();
    void endsAtOnce_data();
    void endsAtOnce();
    void destroyedWhileChildrenEnd();
    void lengthTagsAreNotBelieved_data();
    void lengthTagsAreNotBelieved();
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

    QTemporaryDir temp_;
    QString clip_;  // three seconds
    QString song_;  // a minute
};

void TestPreview::initTestCase()
{
    QVERIFY(temp_.isValid());
    qputenv("TEMP", temp_.path().toUtf8());
    clip_ = temp_.filePath("a clip.mp3");
    MakeMp3(clip_, 3);
    song_ = temp_.filePath("a song.mp3");
    MakeMp3(song_, 60);
}

void TestPreview::prepare(Form1& form, const QString& file)
{
    form.Form_Load();
    form.session.inputs()->append({file});
    SelectRow(form, 0);
    form.Effects->Slider2->setValue(10);
}

void TestPreview::startPlaying(Form1& form)
{
    QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton);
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
    QCOMPARE(form.ProgressBar1->text(), QStringLiteral("Progress Bar"));
    QCOMPARE(form.ProgressBar1->barValue(), 0.0);
    QCOMPARE(form.Pointer.value(), int(PointerDefault));
    QVERIFY(!form.session.busy());
    QCOMPARE(ChildProcesses(), QList<qint64>());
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
        QCOMPARE(form.Effects->WMP1.volume(), slider == 3 ? value : 100);  // start-up's restore reached the player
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
    form.Effects->Frame1->setTitle("stale");
    form.Effects->Frame2->setTitle("stale");
    form.Effects->lblVolume->setText("stale");
    form.Effects->WMP1.setVolume(33);

    QTest::mouseClick(control, Qt::LeftButton, {}, handleCentre(control));
    QCOMPARE(control->value(), value);
    QCOMPARE(::caption(form, slider), caption);
    QCOMPARE(ReadSetting(storeKey, "unset"), QString::number(value));
    QCOMPARE(form.Effects->WMP1.volume(), 33);  // a click leaves the player alone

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
    QTest::keyClick(form.Effects->Slider3, Qt::Key_PageDown);
    QTest::mouseClick(form.Effects->Slider1, Qt::LeftButton, {}, handleCentre(form.Effects->Slider1));
    QCOMPARE(form.Effects->lblVolume->text(), QStringLiteral("Volume Level = 95"));
    QCOMPARE(form.Effects->WMP1.volume(), 95);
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
        return form.Pointer.value();
    };
    const QPoint bareBackground(532, 100);  // between the list and the frames
    QVERIFY(!form.childAt(bareBackground));
    const QList<QWidget*> buttons = {form.FileList->PushButton1, form.FileList->PushButton2, form.Effects->PushButton3, form.PushButton5,
                                     form.Output->PushButton6, form.PushButton7, form.FileList->PushButton8, form.Samples->PushButton9};
    const QList<QGroupBox*> frames = {form.Effects->Frame1, form.Effects->Frame2, form.Output->Frame3, form.Effects->Frame4, form.Output->Frame5, form.Effects->Frame6};
    for (QWidget* button : buttons) {
        QCOMPARE(over(button, button->rect().center()), int(PointerCustom));
        QCOMPARE(over(&form, bareBackground), int(PointerDefault));
    }
    for (QGroupBox* frame : frames) {
        QCOMPARE(over(form.PushButton7, form.PushButton7->rect().center()), int(PointerCustom));
        QCOMPARE(over(frame, QPoint(3, frame->height() - 3)), int(PointerDefault));
    }
    QCOMPARE(over(form.FileList->PushButton1, form.FileList->PushButton1->rect().center()), int(PointerCustom));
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
    QCOMPARE(form.cursor().shape(), Qt::WaitCursor);
}

// Nobody reads: SoX fills what the stream holds and the pipe, then waits.
// Then everything it makes still arrives, to the last sample.
void TestPreview::streamKeepsSoxBack()
{
    const qint64 capacity = BytesPerSecond / 2;
    SoxStream stream(capacity);
    QSignalSpy ended(&stream, &SoxStream::ended);
    stream.start("sox", PreviewArguments(song_, 0, 0, 10));
    QTRY_COMPARE(stream.bytesAvailable(), capacity);
    const qint64 child = StreamingChild();
    QVERIFY(child != 0);
    QTest::qWait(300);  // SoX makes a minute of sound in far less
    QVERIFY2(BytesWrittenBy(child) <= capacity + 2 * 65536, qPrintable(QString::number(BytesWrittenBy(child))));
    QCOMPARE(ended.count(), 0);

    qint64 total = 0;
    char buffer[16384];
    QElapsedTimer clock;
    clock.start();
    while (!stream.atEnd() && !clock.hasExpired(60000)) {
        const qint64 got = stream.read(buffer, sizeof buffer);
        QVERIFY(got >= 0);
        total += got;
        if (got == 0)
            QTest::qWait(1);
    }
    QVERIFY(stream.atEnd());
    QTRY_COMPARE(ended.count(), 1);
    QVERIFY(stream.succeeded());
    QCOMPARE(stream.bytesDelivered(), total);
    QVERIFY2(qAbs(total - 60 * BytesPerSecond) < BytesPerSecond / 10, qPrintable(QString::number(total)));
    QCOMPARE(ChildProcesses(), QList<qint64>());
}

void TestPreview::streamEndings_data()
{
    QTest::addColumn<bool>("sound");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("not sound") << false << false;
    QTest::newRow("stopped while SoX waits") << true << true;
}

// However a stream ends, ended() comes once, the child is gone, and only a
// SoX that finished its work counts as a success.
void TestPreview::streamEndings()
{
    QFETCH(bool, sound);
    QFETCH(bool, stopped);
    TestEnvironment env;
    const QString input = sound ? song_ : env.makeFile("words.mp3", "these are words, not sound");
    SoxStream stream(BytesPerSecond / 2);
    QSignalSpy ended(&stream, &SoxStream::ended);
    stream.start("sox", PreviewArguments(input, 0, 0, 0));
    if (stopped) {
        QTRY_VERIFY(stream.bytesAvailable() > 0);
        stream.stop();
        QVERIFY(stream.atEnd());
    }
    QTRY_COMPARE(ended.count(), 1);
    QVERIFY(!stream.succeeded());
    QVERIFY(stream.atEnd());
    QCOMPARE(ChildProcesses(), QList<qint64>());
    QTest::qWait(50);
    QCOMPARE(ended.count(), 1);
}

void TestPreview::playsToTheLastSample()
{
    TestEnvironment env;
    Form1 form;
    prepare(form, clip_);
    form.Effects->Slider3->setValue(40);
    Recorder run(form.Effects->WMP1);
    QString textWhileStarting;
    connect(&form.Effects->WMP1, &PreviewSession::stateChanged, &run.context, [&](State state) {
        if (state == State::Starting)
            textWhileStarting = form.ProgressBar1->text();
    });
    QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton);
    // The click has returned: the sound is on its way, once SoX is found.
    QCOMPARE(form.Effects->PushButton3->text(), IdleCaption);
    QCOMPARE(form.Pointer.value(), int(PointerHourglass));
    QVERIFY(form.session.busy());

    QTRY_COMPARE(form.Effects->WMP1.state(), State::Playing);
    QCOMPARE(textWhileStarting, QStringLiteral("Processing: a clip.mp3"));
    QCOMPARE(form.ProgressBar1->text(), QStringLiteral("Playing: a clip.mp3"));
    QCOMPARE(form.Effects->PushButton3->text(), QStringLiteral("Stop"));
    QCOMPARE(form.Pointer.value(), int(PointerHourglass));
    QCOMPARE(form.Effects->WMP1.volume(), 40);
    form.Effects->Slider3->setValue(70);
    QCOMPARE(form.Effects->WMP1.volume(), 70);
    QTRY_VERIFY(form.ProgressBar1->barValue() > 10);  // the bar follows the song

    waitIdle(form);
    QCOMPARE(run.outcomes, QList<Outcome>{Outcome::Ended});
    QCOMPARE(run.states, (QList<State>{State::Starting, State::Playing, State::Stopping, State::Idle}));
    // Over once the last sample was played: not when SoX ended, a second
    // before, nor when the output first ran dry, at the very start.
    QVERIFY2(run.positionAtIdle() >= 2.9, qPrintable(QString::number(run.positionAtIdle())));
    verifyIdle(form);
    QVERIFY(env.dialogs().messages.empty());
}

void TestPreview::firstSoundBeforeTheRenderCouldFinish()
{
    TestEnvironment env;
    QElapsedTimer render;
    render.start();
    QVERIFY(Sox(ConversionArguments(song_, "128", env.root() + "/rendered.mp3", 0, 10)).ok);
    const qint64 renderMs = render.elapsed();

    Form1 form;
    prepare(form, song_);
    Recorder run(form.Effects->WMP1);
    startPlaying(form);
    QVERIFY2(run.firstSoundMs < renderMs, qPrintable(QStringLiteral("first sound after %1 ms, the whole render takes %2 ms")
                                                         .arg(run.firstSoundMs)
                                                         .arg(renderMs)));
    stopAndVerifyIdle(form);
}

// However long the song, SoX makes only about a second more than was heard.
void TestPreview::soxStaysAboutASecondAhead()
{
    TestEnvironment env;
    Form1 form;
    prepare(form, song_);
    startPlaying(form);
    const qint64 child = StreamingChild();
    QVERIFY(child != 0);
    qint64 mostAhead = 0;
    QElapsedTimer clock;
    clock.start();
    while (!clock.hasExpired(2500)) {
        QTest::qWait(100);
        const qint64 heard = qint64(form.Effects->WMP1.position() * BytesPerSecond);
        mostAhead = std::max(mostAhead, BytesWrittenBy(child) - heard);
    }
    QVERIFY2(mostAhead < 3 * BytesPerSecond / 2, qPrintable(QString::number(mostAhead)));
    QCOMPARE(StreamingChild(), child);  // still the same SoX, held back
    stopAndVerifyIdle(form);
}

enum class Change { SpeedKey, PitchDrag, BarClick };

void TestPreview::liveChangesGoOnFromThePlace_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("effect");
    QTest::addColumn<QString>("value");
    QTest::newRow("speed by keyboard") << Change::SpeedKey << "tempo" << "1.88774862536339";  // 2 / 2^(100/1200)
    QTest::newRow("pitch by a drag, once when let go") << Change::PitchDrag << "speed" << "";
    QTest::newRow("a click on the bar") << Change::BarClick << "speed" << "100c";
}

// A change while playing restarts SoX at the place that was playing (or that
// was clicked), with the new settings, and the bar keeps saying so.
void TestPreview::liveChangesGoOnFromThePlace()
{
    QFETCH(Change, change);
    QFETCH(QString, effect);
    QFETCH(QString, value);
    TestEnvironment env;
    Form1 form;
    prepare(form, song_);
    form.Effects->Slider1->setValue(1);
    Recorder run(form.Effects->WMP1);
    QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton);
    QTRY_VERIFY(form.Effects->WMP1.state() == State::Playing && form.Effects->WMP1.position() > 1.0 && form.Effects->WMP1.length() > 0);
    const qint64 before = StreamingChild();
    QVERIFY(before != 0);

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
        QTest::qWait(200);
        QCOMPARE(StreamingChild(), before);  // nothing restarts while the handle is held
        expectedStart = form.Effects->WMP1.position();
        QTest::mouseRelease(form.Effects->Slider2, Qt::LeftButton, {}, from + QPoint(80, 0));
        value = QString::number(form.Effects->Slider2->value() * 10) + u'c';
        break;
    }
    case Change::BarClick:
        expectedStart = 0.75 * form.Effects->WMP1.length();
        QTest::mouseClick(form.ProgressBar1, Qt::LeftButton, {},
                          QPoint(form.ProgressBar1->width() * 3 / 4, form.ProgressBar1->height() / 2));
        break;
    }
    qint64 after = 0;
    QTRY_VERIFY((after = StreamingChild()) != 0 && after != before);
    QCOMPARE(ArgumentAfter(after, effect), value);
    QVERIFY2(qAbs(ArgumentAfter(after, "trim").toDouble() - expectedStart) < 0.3,
             qPrintable(ArgumentAfter(after, "trim") + " for " + QString::number(expectedStart)));
    QTest::qWait(300);
    QVERIFY(form.Effects->WMP1.position() >= expectedStart - 0.3);  // goes on from there, not from the beginning
    QCOMPARE(form.Effects->WMP1.state(), State::Playing);
    QCOMPARE(form.ProgressBar1->text(), QStringLiteral("Playing: a song.mp3"));
    QCOMPARE(run.states, QList<State>({State::Starting, State::Playing}));
    stopAndVerifyIdle(form);
}

// Each change starts a new SoX behind the same output; the tenth must play as the first did.
void TestPreview::keepsPlayingThroughManyChanges()
{
    TestEnvironment env;
    Form1 form;
    prepare(form, song_);
    startPlaying(form);
    for (int change = 0; change < 10; ++change) {
        QTest::keyClick(form.Effects->Slider2, change % 2 ? Qt::Key_PageUp : Qt::Key_PageDown);
        QTest::qWait(50);
    }
    const double from = form.Effects->WMP1.position();
    QTRY_VERIFY(form.Effects->WMP1.position() > from + 0.5);
    QCOMPARE(form.Effects->WMP1.state(), State::Playing);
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
    prepare(form, song_);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Recorder run(form.Effects->WMP1);
    startPlaying(form);
    if (closeWindow) {
        form.close();
    } else {
        QCOMPARE(form.Effects->PushButton3->text(), QStringLiteral("Stop"));
        QTest::mousePress(form.Effects->PushButton3, Qt::LeftButton);
        QTest::mouseRelease(form.Effects->PushButton3, Qt::LeftButton);
    }
    QVERIFY(form.Effects->WMP1.state() == State::Stopping || form.Effects->WMP1.state() == State::Idle);
    waitIdle(form);
    QCOMPARE(run.outcomes, QList<Outcome>{Outcome::Stopped});
    verifyIdle(form);
    QVERIFY(env.dialogs().messages.empty());
}

// A session that goes while killed SoX runs are still ending (the window
// closing right after a few seeks) tells nothing and leaves no child.
void TestPreview::destroyedWhileChildrenEnd()
{
    auto* session = new PreviewSession;
    QList<State> states;
    connect(session, &PreviewSession::stateChanged, this, [&states](State state) { states.append(state); });
    session->play("sox", song_, 0, 10, SoundEngine::Fast);
    QTRY_VERIFY(session->state() == State::Playing && session->length() > 0);
    for (double at : {0.2, 0.4, 0.6, 0.8})
        session->seek(at);
    const qsizetype told = states.size();
    delete session;
    QCOMPARE(states.size(), told);
    QTRY_COMPARE(ChildProcesses(), QList<qint64>());
}

void TestPreview::lengthTagsAreNotBelieved_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("claimed");
    QTest::newRow("a length tag that says less") << 6.0 << 1.0;
    QTest::newRow("a length tag that says more") << 2.0 << 12.0;
}

// The bar and a seek follow the audio the file holds, and SoX plays all of it
// from any place, whatever a length tag claims.
void TestPreview::lengthTagsAreNotBelieved()
{
    QFETCH(double, seconds);
    QFETCH(double, claimed);
    const QString file = temp_.filePath(QString("claims %1.mp3").arg(claimed));
    MakeMp3(file, seconds);
    ClaimLength(file, claimed);
    PreviewSession session;
    Recorder run(session);
    session.play("sox", file, 0, 10, SoundEngine::Fast);
    QTRY_VERIFY(session.state() == State::Playing && session.length() > 0);
    QVERIFY2(qAbs(session.length() - seconds) < 0.1, qPrintable(QString::number(session.length())));
    session.seek(0.75);
    QVERIFY2(qAbs(session.position() - 0.75 * seconds) < 0.1, qPrintable(QString::number(session.position())));
    QTRY_VERIFY_WITH_TIMEOUT(session.state() == State::Idle, 20000);
    QCOMPARE(run.outcomes, QList<Outcome>{Outcome::Ended});  // it played on to the end from there
    QVERIFY2(run.positionAtIdle() >= 0.95 * seconds, qPrintable(QString::number(run.positionAtIdle())));
}

// The click behind "Preview" finds the preview under way: the list stays as it
// is (the hourglass shows) and nothing fails.
void TestPreview::clearRightAfterPreviewIsHarmless()
{
    TestEnvironment env;
    Form1 form;
    prepare(form, clip_);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    postClick(form.Effects->PushButton3);
    postClick(form.FileList->PushButton8);
    QTRY_COMPARE(form.Effects->WMP1.state(), State::Playing);
    QCOMPARE(form.ProgressBar1->text(), QStringLiteral("Playing: a clip.mp3"));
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
    form.Effects->Slider3->setValue(30);
    if (listed)
        form.session.inputs()->append({clip_});
    if (selected)
        SelectRow(form, 0);
    form.Effects->Slider1->setValue(speed);
    form.Effects->Slider2->setValue(pitch);
    Recorder run(form.Effects->WMP1);
    QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton);
    QCOMPARE(env.dialogs().messageTexts(), QStringList{message});
    QCOMPARE(env.dialogs().messages.front().title, QString());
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
    form.Effects->cannotPlayMilliseconds = 300;
    Recorder run(form.Effects->WMP1);
    QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton);
    waitIdle(form);
    QCOMPARE(run.outcomes, QList<Outcome>{Outcome::Failed});
    QVERIFY(!run.states.contains(State::Playing));
    QCOMPARE(form.ProgressBar1->text(), QStringLiteral("Cannot play: not sound.mp3"));
    QCOMPARE(form.Effects->PushButton3->text(), IdleCaption);
    QVERIFY(!form.session.busy());
    QTRY_COMPARE_WITH_TIMEOUT(form.ProgressBar1->text(), QStringLiteral("Progress Bar"), 5000);
    QVERIFY(run.clock.elapsed() - run.idleMs >= 290);  // shown for the time it is given
    verifyIdle(form);
    QVERIFY2(env.dialogs().messages.empty(), qPrintable(env.dialogs().messageTexts().join('\n')));
}

void TestPreview::batchAndPreviewExcludeEachOther()
{
    TestEnvironment env;
    Form1 form;
    prepare(form, clip_);
    const QString out = env.root() + "/out/";
    QVERIFY(QDir().mkpath(out));
    form.Output->Option1->setChecked(true);
    form.Output->Text1->setText(out);

    // "Start Saving" during a preview does nothing.
    startPlaying(form);
    QTest::mouseClick(form.PushButton5, Qt::LeftButton);
    QVERIFY(env.dialogs().messages.empty());
    QVERIFY(QDir(out).isEmpty());
    stopAndVerifyIdle(form);

    // The preview button during a batch run does nothing either.
    Recorder run(form.Effects->WMP1);
    When converting([&] { return form.ProgressBar1->text().startsWith("Processing: "); },
                    [&] { QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton); });
    QTest::mouseClick(form.PushButton5, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form.session.busy(), 60000);
    QVERIFY(converting.fired);
    QVERIFY(run.states.isEmpty());
    QCOMPARE(env.dialogs().messageTexts(), QStringList{"Done."});
    QVERIFY(FileExists(out + "a clip_recorded.mp3"));
    verifyIdle(form);
}

// Run by itself with no sound server to reach (see CMakeLists.txt).
void TestPreview::noSoundOutput()
{
    if (!QMediaDevices::defaultAudioOutput().isNull())
        QSKIP("There is a sound output here; test_preview_without_sound runs this without one.");
    TestEnvironment env;
    Form1 form;
    prepare(form, clip_);
    QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton);
    waitIdle(form);
    QCOMPARE(env.dialogs().messageTexts(), QStringList{"No sound output is available."});
    verifyIdle(form);
}

QTEST_MAIN(TestPreview)
#include "test_preview.moc"
