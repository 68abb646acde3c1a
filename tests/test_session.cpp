/*
 * Drives the Session without a window: its InputListModel, the refusals checked before a run or
 * preview, the batch run over the list, and the busy state that run and preview share. A run takes
 * the list and settings as they stand at its start, emits busyChanged when it starts and
 * runFinished with a BatchOutcome when it ends, and while busy every further start is turned away.
 * The run is still going when startRun returns, so tests that convert real files wait on
 * runFinished through a QSignalSpy. initTestCase makes one shared MP3 that most tests list.
 */
#include "session/refusals.h"
#include "session/session.h"
#include "toolrun.h"

#include <QtTest>
#include <QTemporaryDir>

// The session without any window: the input list, the run over it and the
// busy state, as the window and the command line drive them.
class TestSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void refusals_data();
    void refusals();

    void listChangesAreSignalled();
    void selectionNamesTheSelectedInput();

    void runConvertsTheListAsItStoodAtTheStart();
    void refusedRunLeavesTheSessionIdle();
    void runAndPreviewExcludeEachOther();
    void stopEndsTheRunAtOnce();
    void nameClashesLoseNothing();

private:
    // Temporary folder kept for the whole test case; it holds the shared song and other inputs,
    // and is removed with the test object.
    QTemporaryDir shared_;
    // Path of the shared MP3 made once in initTestCase and listed by several tests.
    QString song_;
};

void TestSession::initTestCase()
{
    QVERIFY(shared_.isValid());
    song_ = shared_.filePath("song.mp3");
    MakeMp3(song_, 1);
}

// Rows show the order of checks: an empty list is reported before a missing folder, results beside
// the inputs need no folder, and a zero speed with a zero pitch counts as no change. An empty
// message means no refusal.
void TestSession::refusals_data()
{
    QTest::addColumn<bool>("preview");
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("folderExists");  // run: the results' folder; preview: an entry is selected
    QTest::addColumn<bool>("besideInputs");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<QString>("message");
    QTest::newRow("run: empty list comes first") << false << 0 << false << false << 0 << 0 << "No files added.";
    QTest::newRow("run: missing folder") << false << 2 << false << false << 0 << 0
                                         << "Folder does not exist. Please select another folder.";
    QTest::newRow("run: folder not needed") << false << 2 << false << true << 0 << 0 << "No changes applied.";
    QTest::newRow("run: speed only") << false << 2 << true << false << -3 << 0 << "";
    QTest::newRow("run: pitch only") << false << 2 << false << true << 0 << 7 << "";
    QTest::newRow("preview: empty list") << true << 0 << true << false << 2 << 0 << "No files selected.";
    QTest::newRow("preview: no selection") << true << 2 << false << false << 0 << 10 << "No files selected.";
    QTest::newRow("preview: no change") << true << 2 << true << false << 0 << 0 << "No changes applied.";
    QTest::newRow("preview: speed only") << true << 2 << true << false << 1 << 0 << "";
}

void TestSession::refusals()
{
    QFETCH(bool, preview);
    QFETCH(int, files);
    QFETCH(bool, folderExists);
    QFETCH(bool, besideInputs);
    QFETCH(int, speed);
    QFETCH(int, pitch);
    QFETCH(QString, message);
    // PreviewRefusal gets a path only when the row says an entry is selected, an empty QString
    // standing for no selection; "preview: empty list" is still refused for its zero count
    // although a path is given.
    const std::optional<QString> refusal =
        preview ? PreviewRefusal(files, folderExists ? QStringLiteral("/m/a.mp3") : QString(), speed, pitch)
                : BatchRefusal(files, folderExists, besideInputs, speed, pitch);
    // value_or turns "no refusal" into an empty string, so rows with "" expect an empty optional.
    QCOMPARE(refusal.value_or(QString()), message);
}

void TestSession::listChangesAreSignalled()
{
    InputListModel list;
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);

    // Appending four paths in one call gives a single rowsInserted, and appending nothing gives
    // none.
    list.append({"/m/a.mp3", "/m/b.mp3", "/m/c.mp3", "/m/a.mp3"});
    QCOMPARE(inserted.size(), 1);  // one insertion, however many paths
    QCOMPARE(list.rowCount(), 4);
    QCOMPARE(list.data(list.index(3)).toString(), "/m/a.mp3");  // listed twice: kept twice
    list.append({});
    QCOMPARE(inserted.size(), 1);

    // Swapping two rows emits dataChanged twice, and a row out of range leaves both the list and
    // the signals untouched.
    list.exchange(0, 2);
    QCOMPARE(list.paths(), QStringList({"/m/c.mp3", "/m/b.mp3", "/m/a.mp3", "/m/a.mp3"}));
    QCOMPARE(changed.size(), 2);
    list.exchange(1, 9);  // no such row: nothing happens
    QCOMPARE(changed.size(), 2);

    list.removeAt(1);
    QCOMPARE(list.paths(), QStringList({"/m/c.mp3", "/m/a.mp3", "/m/a.mp3"}));
    QCOMPARE(removed.size(), 1);
    // removeAt ignores -1 and an index equal to the count, emitting no rowsRemoved.
    list.removeAt(-1);
    list.removeAt(3);
    QCOMPARE(removed.size(), 1);
    QVERIFY(list.contains("/m/c.mp3"));
    QVERIFY(!list.contains("/M/C.mp3"));  // letter case counts

    // clear resets the whole model with one signal, and path on an empty list returns an empty
    // string rather than failing.
    list.clear();
    QCOMPARE(list.count(), 0);
    QCOMPARE(reset.size(), 1);
    QVERIFY(list.path(0).isEmpty());

    QVERIFY(list.setHeaderData(0, Qt::Horizontal, "MP3 File(s)"));
    QCOMPARE(list.headerData(0, Qt::Horizontal).toString(), "MP3 File(s)");
}

// selectedInput reads the path under the current selection; removing that row leaves it empty
// instead of pointing at the row that moves up.
void TestSession::selectionNamesTheSelectedInput()
{
    Session session;
    QCOMPARE(session.selectedInput(), QString());
    session.inputs()->append({"/m/a.mp3", "/m/b.mp3"});
    session.selection()->select(session.inputs()->index(1), QItemSelectionModel::ClearAndSelect);
    QCOMPARE(session.selectedInput(), "/m/b.mp3");
    session.inputs()->removeAt(1);  // the selected entry goes: nothing is selected
    QCOMPARE(session.selectedInput(), QString());
}

// Two inputs are converted into a fresh folder with a pitch of 20. Once the run starts, clearing
// the list, listing a missing file and pointing the settings elsewhere must not change what it
// converts, and a second start is answered Busy. After runFinished the session holds no run and is
// idle, and each result takes its input's base name with "_recorded.mp3".
void TestSession::runConvertsTheListAsItStoodAtTheStart()
{
    QTemporaryDir out;
    Session session;
    const QString other = shared_.filePath("other.mp3");
    // The copy fails when other.mp3 already exists in the shared folder; either way the file must
    // be there.
    QVERIFY(QFile::copy(song_, other) || QFile::exists(other));
    session.inputs()->append({song_, other});
    QSignalSpy busy(&session, &Session::busyChanged);
    QSignalSpy finished(&session, &Session::runFinished);
    QString refusal;
    RunSettings settings{{0, 20}, {true, out.path()}};
    QCOMPARE(session.startRun(settings, false, 2, &refusal), Session::StartResult::Starting);
    QVERIFY(session.busy());
    QCOMPARE(busy.size(), 1);
    // What changes now reaches no file of this run.
    session.inputs()->clear();
    session.inputs()->append({shared_.filePath("missing.mp3")});
    settings.output.folder = shared_.path();
    QCOMPARE(session.startRun(settings, false, 2, &refusal), Session::StartResult::Busy);

    QVERIFY(finished.wait(60000));
    QVERIFY(!session.busy());
    QCOMPARE(session.run(), nullptr);
    const auto outcome = finished.at(0).at(0).value<BatchOutcome>();
    QCOMPARE(outcome.total, 2);
    QCOMPARE(outcome.converted, 2);
    QVERIFY(QFile::exists(out.filePath("song_recorded.mp3")));
    QVERIFY(QFile::exists(out.filePath("other_recorded.mp3")));
}

// A refused start returns Refused with the message in refusal and never emits busyChanged, so the
// session stays idle. The first call has no inputs, so "No files added." comes even with results
// beside the inputs; the second has an input but a results folder that does not exist.
void TestSession::refusedRunLeavesTheSessionIdle()
{
    Session session;
    QSignalSpy busy(&session, &Session::busyChanged);
    QString refusal;
    QCOMPARE(session.startRun({{2, 0}, {false, QString()}}, true, 1, &refusal), Session::StartResult::Refused);
    QCOMPARE(refusal, "No files added.");
    session.inputs()->append({song_});
    QCOMPARE(session.startRun({{2, 0}, {true, shared_.filePath("nowhere")}}, false, 1, &refusal),
             Session::StartResult::Refused);
    QCOMPARE(refusal, "Folder does not exist. Please select another folder.");
    QVERIFY(!session.busy());
    QCOMPARE(busy.size(), 0);
}

// Preview and run share the busy state: beginPreview succeeds once, a run asked for during a
// preview gets Busy with no message, and endPreview makes the session idle again. During a run
// beginPreview fails, and endPreview must not clear the run's busy state.
void TestSession::runAndPreviewExcludeEachOther()
{
    Session session;
    session.inputs()->append({song_});
    QVERIFY(session.beginPreview());
    QVERIFY(!session.beginPreview());
    QString refusal;
    QCOMPARE(session.startRun({{2, 0}, {false, QString()}}, true, 1, &refusal), Session::StartResult::Busy);
    QVERIFY(refusal.isEmpty());  // nothing to tell: the click does nothing
    session.endPreview();
    QVERIFY(!session.busy());

    QTemporaryDir out;
    QSignalSpy finished(&session, &Session::runFinished);
    QCOMPARE(session.startRun({{2, 0}, {true, out.path()}}, false, 1, &refusal), Session::StartResult::Starting);
    QVERIFY(!session.beginPreview());
    session.endPreview();  // a preview's end does not end the run's busy state
    QVERIFY(session.busy());
    QVERIFY(finished.wait(60000));
    QVERIFY(!session.busy());
}

// The run over three copies of one input is stopped right after it starts. The outcome is marked
// stopped and lists no failures, and the results' folder holds no file at all, hidden ones
// included, so no partial result or leftover file remains.
void TestSession::stopEndsTheRunAtOnce()
{
    QTemporaryDir out;
    Session session;
    session.inputs()->append({song_, song_, song_});
    QSignalSpy finished(&session, &Session::runFinished);
    QString refusal;
    QCOMPARE(session.startRun({{0, 10}, {true, out.path()}}, false, 1, &refusal), Session::StartResult::Starting);
    session.stopRun();
    QVERIFY(finished.wait(10000));
    const auto outcome = finished.at(0).at(0).value<BatchOutcome>();
    QVERIFY(outcome.stopped);
    QVERIFY(outcome.failures.isEmpty());  // stopped files are not failures
    QVERIFY(!session.busy());
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

namespace {

// Whole content of a file, or an empty array when it cannot be opened; used to prove that a file
// was left untouched.
QByteArray Content(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the session's list to its end; the outcome.
BatchOutcome RunToTheEnd(Session& session, const RunSettings& settings, bool resultsBesideInputs)
{
    // The spy is made before startRun, so the finishing signal cannot be missed.
    QSignalSpy finished(&session, &Session::runFinished);
    QString refusal;
    // A start that is not Starting, or no finish within 60 seconds, gives a default BatchOutcome,
    // whose counts then fail the caller's checks.
    if (session.startRun(settings, resultsBesideInputs, 2, &refusal) != Session::StartResult::Starting
        || !finished.wait(60000))
        return {};
    return finished.at(0).at(0).value<BatchOutcome>();
}

} // namespace

// Builds three input folders, an output folder and a link to A. The two song.mp3 files are made
// with 192 and with 64, and the sox bit-rate query on the result shows which one was written.
// C/song.mp3 holds plain text, so it fails conversion. The first run sends all results to out; the
// second puts each result beside its input.
void TestSession::nameClashesLoseNothing()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    for (const char* folder : {"A", "B", "C", "out"})
        QVERIFY(QDir(root).mkpath(folder));
    QVERIFY(QFile::link(root + "/A", root + "/LinkToA"));
    MakeMp3(root + "/A/song.mp3", 1, 192, 440);
    MakeMp3(root + "/B/song.mp3", 1, 64, 440);
    MakeMp3(root + "/A/tune.mp3", 0.5, 192, 440);
    MakeMp3(root + "/A/tune_recorded.mp3", 0.5, 96, 440);  // last run's result, listed again
    MakeMp3(root + "/out/tune_recorded.mp3", 0.5, 96, 440);  // a user's own file, listed
    QFile notAudio(root + "/C/song.mp3");
    QVERIFY(notAudio.open(QIODevice::WriteOnly) && notAudio.write("not audio") > 0);
    notAudio.close();
    const QByteArray lastResult = Content(root + "/A/tune_recorded.mp3");
    const QByteArray listedOut = Content(root + "/out/tune_recorded.mp3");
    // Pitch 1 keeps the length, so that the short results still show their bit rate.
    const ConversionSettings pitchOne{0, 1};

    // Into one folder: two inputs with one result; a failed file claims no name;
    // a listed file is never replaced, whether it comes before or after.
    Session session;
    session.inputs()->append({root + "/C/song.mp3", root + "/A/song.mp3", root + "/B/song.mp3",
                              root + "/out/tune_recorded.mp3", root + "/A/tune.mp3"});
    // C/song.mp3 fails first and so claims no name, A/song.mp3 takes out/song_recorded.mp3, and
    // B/song.mp3 then clashes with it. A/tune.mp3 would write out/tune_recorded.mp3, which is
    // listed earlier in this run, so it fails and the listed file keeps its content.
    BatchOutcome outcome = RunToTheEnd(session, {pitchOne, {true, root + "/out"}}, false);
    QCOMPARE(outcome.total, 5);
    QCOMPARE(outcome.failures.size(), 3);
    QCOMPARE(outcome.failures[0].input, root + "/C/song.mp3");
    QCOMPARE(outcome.failures[1].input, root + "/B/song.mp3");
    QCOMPARE(outcome.failures[1].reason, "name clash: its result " + root + "/out/song_recorded.mp3 is also the result of "
                                             + root + "/A/song.mp3");
    QCOMPARE(outcome.failures[2].input, root + "/A/tune.mp3");
    QCOMPARE(outcome.failures[2].reason,
             "name clash: its result " + root + "/out/tune_recorded.mp3 is a listed file of this run");
    // 192k means the result came from the A copy, not the B copy.
    QCOMPARE(Sox({"--i", "-B", root + "/out/song_recorded.mp3"}).output.trimmed(), QString("192k"));
    QCOMPARE(Content(root + "/out/tune_recorded.mp3"), listedOut);

    // Beside the inputs: the same file reached through a link is that file
    // listed twice; a result that is listed after.
    session.inputs()->clear();
    session.inputs()->append({root + "/A/song.mp3", root + "/LinkToA/song.mp3", root + "/A/tune.mp3",
                              root + "/A/tune_recorded.mp3"});
    // A/song.mp3 reached through LinkToA is the same file listed twice, so it gives no failure.
    // A/tune.mp3 would overwrite A/tune_recorded.mp3, which is listed after it, so it fails; the
    // listed file still gets its own result, tune_recorded_recorded.mp3.
    outcome = RunToTheEnd(session, {pitchOne, {false, QString()}}, true);
    QCOMPARE(outcome.total, 4);
    QCOMPARE(outcome.failures.size(), 1);
    QCOMPARE(outcome.failures[0].input, root + "/A/tune.mp3");
    QCOMPARE(outcome.failures[0].reason,
             "name clash: its result " + root + "/A/tune_recorded.mp3 is a listed file of this run");
    QCOMPARE(Content(root + "/A/tune_recorded.mp3"), lastResult);
    QVERIFY(QFileInfo::exists(root + "/A/tune_recorded_recorded.mp3"));
    QVERIFY(QFileInfo::exists(root + "/A/song_recorded.mp3"));
}

QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
