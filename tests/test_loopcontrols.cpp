#include "audioserver.h"
#include "platform/textprogressbar.h"
#include "preview/loopcontrols.h"
#include "testenv.h"
#include "toolrun.h"
#include "window.h"

#include <QtTest>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTreeView>

using State = PreviewSession::State;

// Runs a helper that checks, and ends the test where the helper failed.
#define CHECKED(call)                     \
    do {                                  \
        call;                             \
        if (QTest::currentTestFailed())   \
            return;                       \
    } while (false)

namespace {

// Keys that reached a control.
class KeyLog : public QObject {
public:
    explicit KeyLog(QWidget* control) { control->installEventFilter(this); }
    QList<int> keys;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys.append(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
};

QPoint barPoint(TextProgressBar* bar, double fraction)
{
    return QPoint(int(fraction * bar->width()), bar->height() / 2);
}

// The song time that the bar's x stands for.
double songSecondsAt(Form1& form, int x)
{
    return double(x) / form.ProgressBar1->width() * form.Effects->WMP1.length();
}

// The bar as drawn, one pixel row above its text, at `fraction` of its width.
QRgb drawnAt(TextProgressBar* bar, double fraction)
{
    return bar->grab().toImage().pixel(int(fraction * bar->width()), 4);
}

// The menu a right-click on the bar at `fraction` opens, as the window system
// delivers it.
QMenu* rightClick(TextProgressBar* bar, double fraction)
{
    const QPoint at = barPoint(bar, fraction);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
    QApplication::sendEvent(bar, &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QStringList itemTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->text());
    return texts;
}

void choose(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return;
        }
    }
    QFAIL(qPrintable("no menu item " + text));
}

} // namespace

class TestLoopControls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void loopText_data();
    void loopText();
    void dragOnTheBar();
    void menuOnTheBar();
    void keysWhereverTheFocus_data();
    void keysWhereverTheFocus();

private:
    // A shown window after start-up with the song listed, selected and playing a semitone up.
    void startPlaying(Form1& form);
    void verifyShown(Form1& form, double start, double end);
    void verifyNoneShown(Form1& form);

    PrivateAudioServer server_;
    QTemporaryDir temp_;
    QString song_;
};

void TestLoopControls::initTestCase()
{
    QVERIFY(server_.start());
    QVERIFY(temp_.isValid());
    qputenv("TEMP", temp_.path().toUtf8());
    song_ = temp_.filePath("a song.mp3");
    MakeMp3(song_, 10);
}

void TestLoopControls::startPlaying(Form1& form)
{
    form.Form_Load();
    form.session.inputs()->append({song_});
    SelectRow(form, 0);
    form.Effects->Slider2->setValue(10);
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(form.Effects->WMP1.state() == State::Playing && form.Effects->WMP1.length() > 0, 20000);
}

// The session's loop is about [start, end], and the bar shows it: the band and
// its times in the tooltip and the accessible description.
void TestLoopControls::verifyShown(Form1& form, double start, double end)
{
    const std::optional<PreviewSession::PreviewLoop> loop = form.Effects->WMP1.loop();
    QVERIFY(loop);
    QVERIFY2(qAbs(loop->start - start) < 0.05 && qAbs(loop->end - end) < 0.05,
             qPrintable(QString("%1 - %2 for %3 - %4").arg(loop->start).arg(loop->end).arg(start).arg(end)));
    const double length = form.Effects->WMP1.length();
    const std::optional<TextProgressBar::Band> band = form.ProgressBar1->band();
    QVERIFY(band);
    QVERIFY(qAbs(band->from - loop->start / length) < 1e-9 && qAbs(band->to - loop->end / length) < 1e-9);
    QCOMPARE(form.ProgressBar1->toolTip(), LoopText(loop->start, loop->end));
    QCOMPARE(form.ProgressBar1->accessibleDescription(), form.ProgressBar1->toolTip());
}

void TestLoopControls::verifyNoneShown(Form1& form)
{
    QCOMPARE(form.ProgressBar1->band(), std::nullopt);
    QCOMPARE(form.ProgressBar1->toolTip(), QString());
    QCOMPARE(form.ProgressBar1->accessibleDescription(), QString());
}

void TestLoopControls::loopText_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<QString>("text");
    QTest::newRow("to the tenth") << 12.46 << 20.0 << "Loop 0:12.5 - 0:20.0";
    QTest::newRow("the song's beginning") << 0.0 << 0.5 << "Loop 0:00.0 - 0:00.5";
    QTest::newRow("rounding up to a whole minute") << 59.96 << 61.04 << "Loop 1:00.0 - 1:01.0";
    QTest::newRow("beyond an hour, in minutes") << 3725.25 << 3730.0 << "Loop 62:05.3 - 62:10.0";
}

void TestLoopControls::loopText()
{
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(QString, text);
    QCOMPARE(LoopText(start, end), text);
}

// A drag across the bar loops what it crossed and shows it while it goes; the
// band goes with the preview and comes back with the same file; a drag too
// short for a loop is a click, which moves playback and, outside the loop,
// clears it; a drag that the preview's end cuts short loops nothing.
void TestLoopControls::dragOnTheBar()
{
    TestEnvironment env;
    Form1 form;
    CHECKED(startPlaying(form));
    TextProgressBar* bar = form.ProgressBar1;
    CHECKED(verifyNoneShown(form));
    const QRgb plain = drawnAt(bar, 0.6);

    const QPoint from = barPoint(bar, 0.5);
    const QPoint to = barPoint(bar, 0.7);
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    QTest::mouseMove(bar, from + QPoint(1, 0));
    QCOMPARE(bar->band(), std::nullopt);  // still a click
    QTest::mouseMove(bar, to);
    QVERIFY(bar->band());  // what the drag would loop shows before it is let go
    QCOMPARE(form.Effects->WMP1.loop().has_value(), false);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
    const double start = songSecondsAt(form, from.x());
    const double end = songSecondsAt(form, to.x());
    CHECKED(verifyShown(form, start, end));
    QVERIFY(drawnAt(bar, 0.6) != plain);
    QVERIFY(form.Effects->WMP1.position() >= start - 0.05);  // playback went into the loop

    form.Effects->WMP1.stop();
    QTRY_COMPARE_WITH_TIMEOUT(form.Effects->WMP1.state(), State::Idle, 20000);
    CHECKED(verifyNoneShown(form));
    QTRY_VERIFY(!form.session.busy());
    QTest::mouseClick(form.Effects->PushButton3, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(form.Effects->WMP1.state() == State::Playing && form.Effects->WMP1.length() > 0, 20000);
    // The band has its place once the song is measured, at the next word of the position.
    QTRY_VERIFY(bar->band());
    CHECKED(verifyShown(form, start, end));

    const QPoint click = barPoint(bar, 0.2);
    QTest::mousePress(bar, Qt::LeftButton, {}, click);
    QTest::mouseMove(bar, click + QPoint(2, 0));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, click + QPoint(2, 0));
    QVERIFY(qAbs(form.Effects->WMP1.position() - songSecondsAt(form, click.x())) < 0.1);
    QCOMPARE(form.Effects->WMP1.loop().has_value(), false);
    CHECKED(verifyNoneShown(form));
    QCOMPARE(drawnAt(bar, 0.6), plain);
    QCOMPARE(form.Effects->WMP1.state(), State::Playing);

    // A drag that the preview's end overtakes leaves nothing behind.
    QTest::mousePress(bar, Qt::LeftButton, {}, barPoint(bar, 0.3));
    QTest::mouseMove(bar, barPoint(bar, 0.6));
    QVERIFY(bar->band());
    form.Effects->WMP1.stop();
    QTRY_COMPARE_WITH_TIMEOUT(form.Effects->WMP1.state(), State::Idle, 20000);
    QCOMPARE(bar->band(), std::nullopt);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, barPoint(bar, 0.6));
    QCOMPARE(form.Effects->WMP1.loop().has_value(), false);
    QCOMPARE(bar->band(), std::nullopt);
}

// A right-click on the bar loops from or to the place clicked, or clears the loop.
void TestLoopControls::menuOnTheBar()
{
    TestEnvironment env;
    Form1 form;
    CHECKED(startPlaying(form));
    TextProgressBar* bar = form.ProgressBar1;
    const double length = form.Effects->WMP1.length();

    QMenu* menu = rightClick(bar, 0.2);
    QVERIFY(menu);
    QCOMPARE(itemTexts(menu), QStringList({"Loop from here", "Loop to here", "Clear loop"}));
    QVERIFY(!menu->actions().at(2)->isEnabled());  // nothing to clear yet
    choose(menu, "Loop from here");
    const double start = songSecondsAt(form, barPoint(bar, 0.2).x());
    CHECKED(verifyShown(form, start, length));

    menu = rightClick(bar, 0.6);
    QVERIFY(menu);
    choose(menu, "Loop to here");
    CHECKED(verifyShown(form, start, songSecondsAt(form, barPoint(bar, 0.6).x())));

    menu = rightClick(bar, 0.4);
    QVERIFY(menu);
    QVERIFY(menu->actions().at(2)->isEnabled());
    choose(menu, "Clear loop");
    QCOMPARE(form.Effects->WMP1.loop().has_value(), false);
    CHECKED(verifyNoneShown(form));
    QCOMPARE(form.Effects->WMP1.state(), State::Playing);

    form.Effects->WMP1.stop();
    QTRY_COMPARE_WITH_TIMEOUT(form.Effects->WMP1.state(), State::Idle, 20000);
    QCOMPARE(rightClick(bar, 0.5), nullptr);  // no preview, no menu
}

void TestLoopControls::keysWhereverTheFocus_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("the list, which types ahead") << "ListView1";
    QTest::newRow("the sound list, which types ahead") << "Combo1";
}

// "[" and "]" set the loop at the playing place and Escape clears it, whatever
// control has the focus (but a text box), and none of them reaches that
// control; Escape in a dialog stays the dialog's. Without a preview the keys
// are the controls' again.
void TestLoopControls::keysWhereverTheFocus()
{
    QFETCH(QString, control);
    TestEnvironment env;
    Form1 form;
    CHECKED(startPlaying(form));
    auto* focused = form.findChild<QWidget*>(control);
    QVERIFY(focused);
    focused->setFocus();
    KeyLog reached(focused);
    PreviewSession& session = form.Effects->WMP1;

    QTRY_VERIFY(session.position() > 0.2);
    const double start = session.position();
    QTest::keyClick(focused, '[');
    QCOMPARE(session.loop().has_value(), true);
    // Long enough for a loop, by a jump inside it (which keeps it) rather than in real time.
    session.seek((start + PreviewSession::MinimumLoopSeconds + 0.1) / session.length());
    QVERIFY(session.loop().has_value());
    const double end = session.position();
    QTest::keyClick(focused, ']');
    CHECKED(verifyShown(form, start, end));

    // A text box keeps what is typed into it: a folder's name may hold brackets.
    QLineEdit* folder = form.Output->Text1;
    folder->setFocus();
    QTest::keyClick(folder, '[');
    QVERIFY(folder->text().endsWith(u'['));
    CHECKED(verifyShown(form, start, end));
    focused->setFocus();

    auto* question = new QMessageBox(QMessageBox::Question, QStringLiteral("Keltrune"), QStringLiteral("A question"),
                                     QMessageBox::Ok | QMessageBox::Cancel, &form);
    question->setAttribute(Qt::WA_DeleteOnClose);
    // Modeless, so that nothing but the shortcuts' own reach keeps Escape from them.
    question->setWindowModality(Qt::NonModal);
    question->show();
    question->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), question);
    QPointer<QMessageBox> asked(question);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!asked);
    CHECKED(verifyShown(form, start, end));

    form.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &form);
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key_Escape);
    QCOMPARE(session.loop().has_value(), false);
    CHECKED(verifyNoneShown(form));
    QCOMPARE(session.state(), State::Playing);  // playback goes on
    QCOMPARE(reached.keys, QList<int>());

    session.stop();
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), State::Idle, 20000);
    QTest::keyClick(focused, '[');
    QCOMPARE(reached.keys, QList<int>{Qt::Key_BracketLeft});
    QCOMPARE(session.loop().has_value(), false);
}

QTEST_MAIN(TestLoopControls)
#include "test_loopcontrols.moc"
