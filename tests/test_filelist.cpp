/*
 * Tests the window's file list by driving Form1's list panel through its buttons, drag and drop,
 * key presses and mouse movements. After each action the tests check the list of inputs, the
 * messages shown and the pointer. Every test builds a TestEnvironment whose dialogs answer from
 * queued answers and record what they were asked. scanning() waits for the panel's scanFinished
 * signal, so a folder scan running on the worker thread is over before anything is checked.
 * WithoutAccessOverride and NoFreeFileHandles make permission and file-handle failures reachable
 * even when the tests run as root. The results are compared as full paths built with under().
 */
#include "engine/folderscan.h"
#include "engine/nativenames.h"
#include "nativefiles.h"
#include "platform/buildsettings.h"
#include "platform/eventpump.h"
#include "window.h"
#include "platform/settings.h"
#include "testenv.h"

#include <QtTest>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>

#include <cstring>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Lets a test that runs as root meet permission checks: lowers the capabilities
// that override them for its lifetime.
class WithoutAccessOverride {
public:
    // Reads the thread's capability sets into saved_, clears the two bits from a copy's effective
    // set only, and writes the copy back. Only the effective set is lowered and the permitted set
    // keeps both capabilities, so the destructor can raise them again.
    WithoutAccessOverride()
    {
        // The header asks for version 3 with pid 0, meaning the calling thread. Version 3 spreads
        // each set over two 32-bit words, which is why both arrays have two elements.
        syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        // Both capability numbers are below 32, so their bits live in the first word; the second
        // word is left as it was.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        syscall(SYS_capset, &header_, lowered);
    }
    // Puts back exactly the sets read in the constructor, so root's access override returns when
    // the scope ends.
    ~WithoutAccessOverride() { syscall(SYS_capset, &header_, saved_); }

private:
    // Version 3 header for the calling thread; shared by the get and both sets.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    // The sets as they were before lowering; zeroed until capget fills them.
    __user_cap_data_struct saved_[2]{};
};

// Lists the paths in the inputs model in row order, from row 0 to count() - 1; an empty list gives
// an empty QStringList.
QStringList entries(const Form1& form)
{
    QStringList texts;
    for (int position = 1; position <= form.session.inputs()->count(); ++position)
        texts.append(form.session.inputs()->path(position - 1));
    return texts;
}

// Prefixes each relative path with the folder and keeps the order, e.g. under("/r", {"a", "x/b"})
// gives {"/r/a", "/r/x/b"}; tests compare entries(form) against this.
QStringList under(const QString& folder, const QStringList& relativePaths)
{
    QStringList paths;
    for (const QString& path : relativePaths)
        paths.append(folder + u'/' + path);
    return paths;
}

// Runs `action`, then waits with the window's events running until the scan
// it started (on its worker thread, or at once for files alone) is over.
template <typename Action>
void scanning(Form1& form, Action action)
{
    // The spy exists before the action runs, so a scanFinished emitted at once inside the action
    // (files alone) is still caught.
    QSignalSpy ended(form.FileList, &FileListPanel::scanFinished);
    action();
    // QTRY keeps the event loop running, so the signal queued from the worker thread is delivered;
    // a scan that never ends fails after 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 30000);
}

// The folder answer must be queued before the click, because the browser opened by
// PushButton2_Click takes its answer from this queue.
void addAll(TestEnvironment& env, Form1& form, const QString& folder)
{
    env.dialogs().folderAnswers.push_back(folder);
    scanning(form, [&] { form.FileList->PushButton2_Click(); });
}

void link(const QString& target, const QString& linkPath)
{
    // On Unix QFile::link makes a symbolic link, which the scan tests use to build loops and
    // hidden aliases.
    QVERIFY(QFile::link(target, linkPath));
}

QPoint rowCentre(const Form1& form, int row)
{
    // Row indexes are rows of the inputs model; the result is in viewport coordinates, as the
    // mouse helpers need.
    return form.FileList->ListView1->visualRect(form.session.inputs()->index(row)).center();
}

// A movement over the list with the left button held, at a chosen screen row.
void dragTo(Form1& form, QPoint position, int screenRow = 330)
{
    // The local point picks the row under the mouse, while the global y is set to screenRow
    // independently, so a test can choose the screen row the list sees. The event's own button is
    // none and the held buttons say left, as in a real drag. The default 330 lies between the edge
    // rows 305 and 364 used by reorderingScrollsByScreenRow.
    QMouseEvent move(QEvent::MouseMove, position, QPoint(position.x(), screenRow), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    // sendEvent delivers the move synchronously, so its effect on the list can be checked on the
    // next line.
    QApplication::sendEvent(form.FileList->ListView1->viewport(), &move);
}

QMimeData* urlsOf(const QStringList& paths)
{
    // The caller owns the returned object; dropping() holds it in a unique_ptr.
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

// Sends a drag over the list; returns whether the list would take it.
bool dragOver(Form1& form, const QMimeData* data)
{
    // Both events go to the viewport, where the view handles drags.
    QWidget* viewport = form.FileList->ListView1->viewport();
    QDragEnterEvent enter(viewport->rect().center(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(viewport->rect().center(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    // The list takes a drag only if it accepts both the enter and the move; refusing either one
    // counts as refusal.
    return enter.isAccepted() && move.isAccepted();
}

void sendDrop(Form1& form, const QMimeData* data)
{
    QWidget* viewport = form.FileList->ListView1->viewport();
    // Sends only the drop and does not wait; refused drops start no scan, so waiting for
    // scanFinished there would just time out.
    QDropEvent event(viewport->rect().center(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

void drop(Form1& form, const QMimeData* data)
{
    // An accepted drop starts a scan, so this waits for scanFinished.
    scanning(form, [&] { sendDrop(form, data); });
}

} // namespace

class TestFileList : public QObject {
    Q_OBJECT
private slots:
    void addAllListsLevelByLevel();
    void addAllSkipsWhatItShould();
    void chosenDotFolderIsScanned();
    void linkLoopListsEachFileOnce();
    void manyFilesAndTheSameFolderTwice();
    void cancelledBrowserChangesNothing();
    void addAllReportsAFailureAndGoesOn();
    void closingTheWindowEndsTheScan();
    void undecodableNamesAreNamedOnce_data();
    void undecodableNamesAreNamedOnce();
    void unreadableFolderIsNamedAfterTheScan();
    void addFiles_data();
    void addFiles();
    void removeAndClear_data();
    void removeAndClear();
    void dropping_data();
    void dropping();
    void dragsWithoutFilesAreRefused();
    void reorderingExchanges();
    void reorderingScrollsByScreenRow_data();
    void reorderingScrollsByScreenRow();
    void dragPointer_data();
    void dragPointer();
    void movementOverTheListKeepsTheHourglass();
};

// Files in the chosen folder come first, then each deeper level in turn; within a level the order
// is A.MP3, b.mp3, lone_recorded.mp3, TRACK.MP3, so case does not matter. Only .mp3 names are
// taken. b_recorded.mp3 and x/ONE_RECORDED.MP3 are left out because b.mp3 and x/one.mp3 are
// listed, again ignoring case. lone_recorded.mp3 stays because there is no lone.mp3.
void TestFileList::addAllListsLevelByLevel()
{
    TestEnvironment env;
    const QString root = env.root() + "/music";
    // Earlier results of listed files are not listed: the run replaces them.
    for (const char* path : {"b.mp3", "A.MP3", "notes.txt", "TRACK.MP3", "x/one.mp3", "Y/two.mp3",
                             "x/deep/three.mp3", "Y/deeper/four.mp3", "Y/deeper/cover.jpg", "b_recorded.mp3",
                             "x/ONE_RECORDED.MP3", "lone_recorded.mp3"})
        env.makeFile(QStringLiteral("music/") + path);
    // The browser opens at the last folder, and the test checks that it was offered as the
    // dialog's detail.
    env.seedSetting("LastFolder", "/srv/earlier");
    Form1 form;

    addAll(env, form, root);

    QCOMPARE(entries(form), under(root, {"A.MP3", "b.mp3", "lone_recorded.mp3", "TRACK.MP3", "x/one.mp3", "Y/two.mp3",
                                         "x/deep/three.mp3", "Y/deeper/four.mp3"}));
    QCOMPARE(env.dialogs().folderDialogs.size(), 1u);
    QCOMPARE(env.dialogs().folderDialogs[0].title, "Please select folder:");
    QCOMPARE(env.dialogs().folderDialogs[0].detail, "/srv/earlier");
    // Only a scan that ran stores the chosen folder; cancelledBrowserChangesNothing checks the
    // opposite case.
    QCOMPARE(ReadSetting("LastFolder", QString()), root);
    QCOMPARE(form.Pointer.value(), int(PointerDefault));
    QVERIFY(env.dialogs().messages.empty());
}

// Left out: names beginning with '~' or '.', folders beginning with '.', folders whose names hold
// '?' or a control character, and every level below an unreadable folder. Links keep the hidden
// rule by their own name. Cyrillic names are listed, and only the unreadable folder is reported,
// with its system error text.
void TestFileList::addAllSkipsWhatItShould()
{
    TestEnvironment env;
    const QString root = env.root() + "/music";
    for (const char* path : {"kept.mp3", "~draft.mp3", ".hidden.mp3", ".dots/in.mp3", "odd?name/in.mp3",
                             "ctl\x01name/in.mp3", "locked/in.mp3", "locked/deeper/in.mp3", "after/in.mp3"})
        env.makeFile(QStringLiteral("music/") + QString::fromUtf8(path));
    env.makeFile(QStringLiteral("music/Музыка/песня.mp3"));
    link(root + "/kept.mp3", root + "/.alias.mp3");  // a dot-name stays hidden through a link
    link(root + "/.dots", root + "/.dotlink");
    // An empty permission set makes listing the folder fail with EACCES; root would read it
    // anyway, which is why the scan runs inside WithoutAccessOverride.
    QFile::setPermissions(root + "/locked", {});
    Form1 form;
    {
        WithoutAccessOverride asAUser;
        addAll(env, form, root);
    }
    // Gives the owner its rights back once the scan is over, so the folder can be handled again
    // later.
    QFile::setPermissions(root + "/locked", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(entries(form), under(root, {"kept.mp3", "after/in.mp3", "Музыка/песня.mp3"}));
    QCOMPARE(env.dialogs().messageTexts(),
             QStringList{UnreadableFoldersText({{root + "/locked", QString::fromLocal8Bit(std::strerror(EACCES))}})});
}

// A folder whose name starts with a dot is still scanned when it is the folder chosen; dot folders
// inside it, such as .inner, are still skipped.
void TestFileList::chosenDotFolderIsScanned()
{
    TestEnvironment env;
    env.makeFile(".stash/a.mp3");
    env.makeFile(".stash/sub/b.mp3");
    env.makeFile(".stash/.inner/c.mp3");
    Form1 form;

    addAll(env, form, env.root() + "/.stash");

    QCOMPARE(entries(form), under(env.root() + "/.stash", {"a.mp3", "sub/b.mp3"}));
}

// sub/back leads back to the root and twin leads to sub. Even so, each file is listed once, under
// the path where the scan first meets it.
void TestFileList::linkLoopListsEachFileOnce()
{
    TestEnvironment env;
    const QString root = env.root() + "/music";
    env.makeFile("music/a.mp3");
    env.makeFile("music/sub/b.mp3");
    link(root, root + "/sub/back");
    link(root + "/sub", root + "/twin");
    Form1 form;

    addAll(env, form, root);

    QCOMPARE(entries(form), under(root, {"a.mp3", "sub/b.mp3"}));
}

// There are 250 .mp3 files and one name without a dot. GetFilesInFolder returns them sorted. The
// pattern "*.*" gives 251, so it also matches readme. Adding the same folder twice lists every
// file twice: there is no de-duplication.
void TestFileList::manyFilesAndTheSameFolderTwice()
{
    TestEnvironment env;
    QStringList names;
    for (int i = 0; i < 250; ++i) {
        names.append(QStringLiteral("track%1.mp3").arg(i, 3, 10, QLatin1Char('0')));
        env.makeFile("many/" + names.back());
    }
    env.makeFile("many/readme");
    const QString folder = env.root() + "/many";
    QCOMPARE(GetFilesInFolder(folder, "*.mp3"), names);
    QCOMPARE(GetFilesInFolder(folder, "*.*").size(), 251);
    Form1 form;

    addAll(env, form, folder);
    addAll(env, form, folder);

    QCOMPARE(entries(form), under(folder, names) + under(folder, names));
}

// With no answer queued, the folder browser returns nothing. The list, the stored folder and the
// pointer all stay as they were.
void TestFileList::cancelledBrowserChangesNothing()
{
    TestEnvironment env;
    env.seedSetting("LastFolder", "/srv/earlier");
    Form1 form;
    form.session.inputs()->append({"/srv/a.mp3"});

    form.FileList->PushButton2_Click();  // no answer: the browser is cancelled

    QCOMPARE(env.dialogs().folderDialogs.size(), 1u);
    QCOMPARE(entries(form), QStringList{"/srv/a.mp3"});
    QCOMPARE(ReadSetting("LastFolder", QString()), "/srv/earlier");
    QCOMPARE(form.Pointer.value(), int(PointerDefault));
}

// The settings folder is made read-only so that storing the chosen folder fails. The failure is
// shown once as a warning, and the scanned files are still listed.
void TestFileList::addAllReportsAFailureAndGoesOn()
{
    TestEnvironment env;
    env.makeFile("music/a.mp3");
    Form1 form;
    QFile::setPermissions(env.settingsFolder(), QFile::ReadOwner | QFile::ExeOwner);
    {
        WithoutAccessOverride asAUser;
        addAll(env, form, env.root() + "/music");
    }
    QFile::setPermissions(env.settingsFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(env.dialogs().messages.size(), 1u);
    const ShownMessage& shown = env.dialogs().messages.front();
    // The exact ending checks that the message names the handler and line the error is reported
    // from.
    QVERIFY2(shown.text.endsWith("\r\nin Keltrune2021/08/31.Form1.PushButton2_Click at line 104"), qPrintable(shown.text));
    QCOMPARE(shown.title, "Application Error");
    QCOMPARE(shown.icon, platform::MessageIcon::Warning);
    QCOMPARE(entries(form), QStringList{env.root() + "/music/a.mp3"});
    QCOMPARE(form.Pointer.value(), int(PointerDefault));
}

// The window closes while the scan may still be running. Nothing found by the scan joins the list,
// and the pointer goes back to default.
void TestFileList::closingTheWindowEndsTheScan()
{
    TestEnvironment env;
    env.makeFile("music/a.mp3");
    env.makeFile("music/sub/b.mp3");
    Form1 form;
    env.dialogs().folderAnswers.push_back(env.root() + "/music");
    scanning(form, [&] {
        form.FileList->PushButton2_Click();
        form.close();  // whether the scan has ended by now or not, nothing of it joins the list
    });

    QVERIFY(platform::closing());
    QCOMPARE(form.session.inputs()->count(), 0);
    QCOMPARE(form.Pointer.value(), int(PointerDefault));
}

// The expected message spells each byte that is not UTF-8 as a backslash escape. Add All names
// only .mp3 files and whole folders: Caf is named once and its in.mp3 is not named separately. A
// drop names files of any kind, so notes and loose are named as well. With the file dialog only
// the chosen files are named.
void TestFileList::undecodableNamesAreNamedOnce_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("named");
    const QStringList listed = {"music/good.mp3", "music/sub/ok.mp3"};
    QTest::newRow("Add All") << "Add All" << listed << QStringList{"music/bad\\xFF.mp3", "music/Caf\\xE9"};
    QTest::newRow("a drop") << "drop" << listed
                            << QStringList{"music/bad\\xFF.mp3", "music/Caf\\xE9", "music/notes\\xFE.txt", "loose\\xFD.wav"};
    QTest::newRow("the file dialog") << "file dialog" << QStringList{"music/good.mp3"}
                                     << QStringList{"music/bad\\xFF.mp3", "loose\\xFD.wav"};
}

void TestFileList::undecodableNamesAreNamedOnce()
{
    QFETCH(QString, way);
    QFETCH(QStringList, added);
    QFETCH(QStringList, named);
    TestEnvironment env;
    env.makeFile("music/good.mp3");
    env.makeFile("music/sub/ok.mp3");
    // Creates entries whose names are the given raw bytes; the path ending in '/' makes the folder
    // that the next path puts a file into.
    NativeNames native(env.root());
    for (const QByteArray& path : {QByteArray("music/bad\xFF.mp3"), QByteArray("music/notes\xFE.txt"),
                                   QByteArray("music/Caf\xE9/"), QByteArray("music/Caf\xE9/in.mp3"),
                                   QByteArray("loose\xFD.wav")})
        QVERIFY(native.make(path));
    const QString music = env.root() + "/music";
    Form1 form;

    if (way == "Add All") {
        addAll(env, form, music);
    } else if (way == "drop") {
        // As a file manager sends them: the bytes of a name that is not UTF-8 percent-encoded.
        const QByteArray loose = QFile::encodeName(env.root()) + "/loose\xFD.wav";
        QMimeData data;
        // toPercentEncoding("/") keeps the slashes and percent-encodes the raw byte, so the URL
        // carries the name's bytes rather than UTF-8.
        data.setUrls({QUrl::fromLocalFile(music), QUrl::fromEncoded("file://" + loose.toPercentEncoding("/"))});
        QVERIFY(dragOver(form, &data));
        drop(form, &data);
    } else {
        // As Qt's file dialog decodes them: every byte that is not UTF-8 a U+FFFD.
        env.dialogs().fileAnswers.push_back({music + "/good.mp3", music + "/bad\uFFFD.mp3", env.root() + "/loose\uFFFD.wav"});
        form.FileList->PushButton1->click();
    }

    QCOMPARE(entries(form), under(env.root(), added));
    QCOMPARE(env.dialogs().messageTexts(), QStringList{UndecodableNamesText(under(env.root(), named))});
    // The undecodable names are reported as a notice without a warning icon.
    QCOMPARE(env.dialogs().messages.front().icon, platform::MessageIcon::None);
    QCOMPARE(form.Pointer.value(), int(PointerDefault));
}

void TestFileList::unreadableFolderIsNamedAfterTheScan()
{
    TestEnvironment env;
    env.makeFile("music/a.mp3");
    Form1 form;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(env.root() + "/music")});
    // A first scan starts the scans' worker thread, which itself needs file handles.
    QDir(env.root()).mkdir("empty");
    QMimeData warmUp;
    warmUp.setUrls({QUrl::fromLocalFile(env.root() + "/empty")});
    QVERIFY(dragOver(form, &warmUp));
    drop(form, &warmUp);
    QVERIFY(dragOver(form, &data));
    {
        // The handles are exhausted only during this drop, so the message shown afterwards can
        // still be built.
        NoFreeFileHandles exhausted;  // the folder cannot be opened
        drop(form, &data);
    }

    // The folder is named with the EMFILE text after the scan ends, and nothing is added.
    QCOMPARE(env.dialogs().messageTexts(),
             QStringList{"These folders could not be read:\n" + env.root() + "/music: "
                         + QString::fromLocal8Bit(std::strerror(EMFILE))});
    QCOMPARE(env.dialogs().messages.front().icon, platform::MessageIcon::None);
    QCOMPARE(form.session.inputs()->count(), 0);
}

void TestFileList::addFiles_data()
{
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<bool>("tooMany");
    // 7 + 300 + 4 = 311 characters; a single long path is still added.
    const QString longPath = "/music/" + QString(300, u'a') + ".mp3";
    // The dialog's result: "/m", NUL, each name and NUL, a final NUL.
    const QString fits = QString(123, u'f') + ".mp3";  // 2 + 1 + 2 * 128 + 1 = 260
    // One character longer than fits: the two names give 2 + 1 + 128 + 129 + 1 = 261, one past
    // 260, so the whole choice is refused.
    const QString longer = QString(124, u'f') + ".mp3";
    QTest::newRow("cancelled") << QStringList() << QStringList() << false;
    QTest::newRow("one file") << QStringList{"/music/a.mp3"} << QStringList{"/music/a.mp3"} << false;
    QTest::newRow("one long path") << QStringList{longPath} << QStringList{longPath} << false;
    QTest::newRow("several files") << QStringList{"/music/b.mp3", "/music/a.mp3"}
                                   << QStringList{"/music/b.mp3", "/music/a.mp3"} << false;
    QTest::newRow("several files in the root") << QStringList{"/a.mp3", "/b.mp3"} << QStringList{"/a.mp3", "/b.mp3"}
                                               << false;
    QTest::newRow("exactly 260 characters") << QStringList{"/m/" + fits, "/m/" + fits}
                                            << QStringList{"/m/" + fits, "/m/" + fits} << false;
    // Nothing is added and the message points to Add All instead.
    QTest::newRow("one character more") << QStringList{"/m/" + fits, "/m/" + longer} << QStringList() << true;
}

// The dialog's title and filter are checked, and the chosen files are appended after the existing
// entry in the order the dialog returned them.
void TestFileList::addFiles()
{
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, added);
    QFETCH(bool, tooMany);
    TestEnvironment env;
    Form1 form;
    // a.mp3 is already listed; choosing it again appends a second copy.
    form.session.inputs()->append({"/music/a.mp3"});  // listed already: added again all the same
    env.dialogs().fileAnswers.push_back(chosen);

    form.FileList->PushButton1->click();

    QCOMPARE(env.dialogs().fileDialogs.size(), 1u);
    QCOMPARE(env.dialogs().fileDialogs[0].title, "Add File(s) - Hold Ctrl or Shift to select multiple files");
    QCOMPARE(env.dialogs().fileDialogs[0].detail, "MP3 Files (*.mp3) (*.mp3)");
    QCOMPARE(entries(form), QStringList{"/music/a.mp3"} + added);
    QCOMPARE(env.dialogs().messageTexts(),
             tooMany ? QStringList{"You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button."}
                     : QStringList());
}

// Delete and double-click remove the selected row only when the list is idle. Nothing changes with
// no selection or under the hourglass. A scan that runs and ends inside the hourglass leaves it in
// place, so removal is still refused. Backspace never removes. Clear List empties the list only
// when idle.
void TestFileList::removeAndClear_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("left");
    const QStringList all = {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"};
    const QStringList withoutB = {"/m/a.mp3", "/m/c.mp3"};
    for (const QString action : {"Delete", "double-click"}) {
        QTest::addRow("%s", qPrintable(action)) << action << "idle" << withoutB;
        QTest::addRow("%s, nothing selected", qPrintable(action)) << action << "no selection" << all;
        QTest::addRow("%s under the hourglass", qPrintable(action)) << action << "hourglass" << all;
        QTest::addRow("%s after a nested scan", qPrintable(action)) << action << "nested scan" << all;
    }
    QTest::newRow("another key") << "Backspace" << "idle" << all;
    QTest::newRow("Clear List") << "Clear List" << "idle" << QStringList();
    QTest::newRow("Clear List under the hourglass") << "Clear List" << "hourglass" << all;
    QTest::newRow("Clear List after a nested scan") << "Clear List" << "nested scan" << all;
}

void TestFileList::removeAndClear()
{
    QFETCH(QString, action);
    QFETCH(QString, state);
    QFETCH(QStringList, left);
    TestEnvironment env;
    QDir(env.root()).mkdir("empty");
    Form1 form;
    // The window must be shown and exposed so that the rows have geometry for the double-click.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.session.inputs()->append({"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"});
    if (state != "no selection")
        SelectRow(form, 1);
    if (state == "hourglass" || state == "nested scan")
        form.Pointer.beginHourglass();  // long work under way
    if (state == "nested scan")
        addAll(env, form, env.root() + "/empty");

    if (action == "Delete")
        QTest::keyClick(form.FileList->ListView1, Qt::Key_Delete);
    else if (action == "Backspace")
        QTest::keyClick(form.FileList->ListView1, Qt::Key_Backspace);
    else if (action == "double-click")
        QTest::mouseDClick(form.FileList->ListView1->viewport(), Qt::LeftButton, {},
                           state == "no selection" ? QPoint(10, form.FileList->ListView1->viewport()->height() - 2)
                                                   : rowCentre(form, 1));
    else
        form.FileList->PushButton8->click();

    QCOMPARE(entries(form), left);
    QVERIFY(env.dialogs().messages.empty());
}

// Dropped files are taken as they are, whatever their type, twice if dropped twice, and even when
// missing. A dropped folder is scanned for files of any type, level by level. The scan skips
// ~lock.mp3, .hidden and .git, and skips song_recorded.mp3 because song.mp3 is there. That result
// file is taken only when dropped on its own. Items are added in drop order, d2 before d1.
void TestFileList::dropping_data()
{
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("added");
    QTest::newRow("files of any kind") << QStringList{"a.mp3", "b.wav", "c.txt"} << QStringList{"a.mp3", "b.wav", "c.txt"};
    QTest::newRow("a file twice") << QStringList{"a.mp3", "a.mp3"} << QStringList{"a.mp3", "a.mp3"};
    QTest::newRow("a missing file") << QStringList{"gone.mp3"} << QStringList{"gone.mp3"};
    QTest::newRow("a folder") << QStringList{"d1"} << QStringList{"d1/notes", "d1/song.mp3", "d1/sub/deep.wav"};
    QTest::newRow("two folders") << QStringList{"d2", "d1"}
                                 << QStringList{"d2/z.mp3", "d1/notes", "d1/song.mp3", "d1/sub/deep.wav"};
    QTest::newRow("a folder and a file") << QStringList{"d2", "c.txt"} << QStringList{"d2/z.mp3", "c.txt"};
    QTest::newRow("an empty folder") << QStringList{"empty"} << QStringList();
    QTest::newRow("an earlier result on its own") << QStringList{"d1/song_recorded.mp3"}
                                                  << QStringList{"d1/song_recorded.mp3"};
}

void TestFileList::dropping()
{
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, added);
    TestEnvironment env;
    for (const char* path : {"a.mp3", "b.wav", "c.txt", "d1/song.mp3", "d1/~lock.mp3", "d1/.hidden", "d1/notes",
                             "d1/sub/deep.wav", "d1/.git/x", "d2/z.mp3", "d1/song_recorded.mp3"})
        env.makeFile(path);
    QDir(env.root()).mkdir("empty");
    Form1 form;
    const std::unique_ptr<QMimeData> data(urlsOf(under(env.root(), dropped)));

    QVERIFY(dragOver(form, data.get()));
    drop(form, data.get());

    QCOMPARE(entries(form), under(env.root(), added));
    QVERIFY(env.dialogs().messages.empty());
}

// A drag is refused if it holds plain text, a URL that is not a local file, or a mix with even one
// such URL. A drop sent anyway adds nothing.
void TestFileList::dragsWithoutFilesAreRefused()
{
    TestEnvironment env;
    Form1 form;
    QMimeData text;
    text.setText("/tmp/a.mp3");
    QMimeData web;
    web.setUrls({QUrl("https://example.com/a.mp3")});
    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile("/tmp/a.mp3"), QUrl("https://example.com/a.mp3")});

    for (const QMimeData* data : {&text, &web, &mixed}) {
        QVERIFY(!dragOver(form, data));
        sendDrop(form, data);
    }
    QCOMPARE(form.session.inputs()->count(), 0);
}

// Dragging an entry over another exchanges the two rather than moving one past the rest: going
// from row 0 to row 3 gives D B C A C, and the rows between do not change. The selection follows
// the dragged entry.
void TestFileList::reorderingExchanges()
{
    TestEnvironment env;
    Form1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.session.inputs()->append({"A", "B", "C", "D", "C"});
    QWidget* viewport = form.FileList->ListView1->viewport();

    QTest::mousePress(viewport, Qt::LeftButton, {}, rowCentre(form, 0));
    dragTo(form, rowCentre(form, 1));
    QCOMPARE(entries(form), QStringList({"B", "A", "C", "D", "C"}));
    QCOMPARE(form.session.selection()->selectedRows(), QModelIndexList{form.session.inputs()->index(1)});
    dragTo(form, rowCentre(form, 1));  // no new crossing, nothing more happens
    QCOMPARE(entries(form), QStringList({"B", "A", "C", "D", "C"}));
    dragTo(form, rowCentre(form, 0));  // back again
    QCOMPARE(entries(form), QStringList({"A", "B", "C", "D", "C"}));
    // A jump exchanges just the two.
    dragTo(form, rowCentre(form, 3));  // a jump exchanges just the two
    QCOMPARE(entries(form), QStringList({"D", "B", "C", "A", "C"}));
    QCOMPARE(form.session.selection()->selectedRows(), QModelIndexList{form.session.inputs()->index(3)});
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCentre(form, 3));
    QTest::mouseMove(viewport, rowCentre(form, 0));  // released: moving does nothing
    QCOMPARE(entries(form), QStringList({"D", "B", "C", "A", "C"}));

    // Equal texts are never exchanged.
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowCentre(form, 2));
    // C at row 2 and C at row 4 have equal texts, so they are not exchanged.
    dragTo(form, rowCentre(form, 4));
    QCOMPARE(entries(form), QStringList({"D", "B", "C", "A", "C"}));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCentre(form, 4));

    // A press beside every entry drags the one clicked last.
    const QPoint below(rowCentre(form, 0).x(), viewport->height() - 2);
    QVERIFY(!form.FileList->ListView1->indexAt(below).isValid());
    QTest::mousePress(viewport, Qt::LeftButton, {}, below);
    dragTo(form, rowCentre(form, 0));
    QCOMPARE(entries(form), QStringList({"C", "B", "D", "A", "C"}));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCentre(form, 0));

    // An entry removed meanwhile is no longer dragged.
    SelectRow(form, 0);
    // Deleting row 0 removes the entry pressed last. The later press below the rows then drags
    // nothing, even though another C is still listed.
    QTest::keyClick(form.FileList->ListView1, Qt::Key_Delete);
    QTest::mousePress(viewport, Qt::LeftButton, {}, below);
    dragTo(form, rowCentre(form, 1));
    QCOMPARE(entries(form), QStringList({"B", "D", "A", "C"}));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, below);
}

// Screen rows 305 and 364 bound the edges. The list scrolls up only when the hit row is at the top
// edge and the pointer is above 305, and down only when it is at the bottom edge and below 364.
// Edge and direction must agree: the top edge at row 400 gives no scroll.
void TestFileList::reorderingScrollsByScreenRow_data()
{
    QTest::addColumn<bool>("nearTop");
    QTest::addColumn<int>("screenRow");
    QTest::addColumn<int>("scrolled");  // -1 up, 0 not, 1 down
    QTest::newRow("at the top edge above row 305") << true << 300 << -1;
    QTest::newRow("at the top edge between the rows") << true << 330 << 0;
    QTest::newRow("at the bottom edge below row 364") << false << 400 << 1;
    QTest::newRow("at the bottom edge between the rows") << false << 330 << 0;
    QTest::newRow("at the top edge below row 364") << true << 400 << 0;
}

void TestFileList::reorderingScrollsByScreenRow()
{
    QFETCH(bool, nearTop);
    QFETCH(int, screenRow);
    QFETCH(int, scrolled);
    TestEnvironment env;
    Form1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QStringList names;
    for (int i = 0; i < 100; ++i)
        names.append(QStringLiteral("/m/%1.mp3").arg(i));
    form.session.inputs()->append(names);
    QTreeView* list = form.FileList->ListView1;
    // Scrolling row 50 to the top leaves rows both above and below the view, so the list can
    // scroll either way.
    list->scrollTo(form.session.inputs()->index(50), QAbstractItemView::PositionAtTop);
    const int top = list->indexAt(QPoint(2, 2)).row();
    // The lowest entry shown whole: the one below it is cut off or hidden.
    const int height = list->viewport()->height();
    const QModelIndex lowest = list->indexAt(QPoint(2, height - 1));
    // If the lowest row's rectangle reaches past the viewport, it is cut off and the row above is
    // the lowest whole one. For example, with a height of 200 and a row spanning 190 to 209, the
    // row above is used.
    const int bottom = lowest.row() - (list->visualRect(lowest).bottom() >= height ? 1 : 0);
    const int hit = nearTop ? top : bottom;
    // The dragged entry is the hit row's neighbour inside the view, so crossing onto the edge row
    // is a single exchange.
    const int dragged = nearTop ? hit + 1 : hit - 1;
    QScrollBar* bar = list->verticalScrollBar();
    const int before = bar->value();

    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, rowCentre(form, dragged));
    dragTo(form, rowCentre(form, dragged), screenRow);  // no exchange: never a scroll
    QCOMPARE(bar->value(), before);
    dragTo(form, rowCentre(form, hit), screenRow);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, rowCentre(form, hit));

    // The exchange happened, whether or not the list scrolled.
    QCOMPARE(form.session.inputs()->path(hit), names[dragged]);
    QCOMPARE(bar->value() < before ? -1 : bar->value() > before ? 1 : 0, scrolled);
}

void TestFileList::dragPointer_data()
{
    QTest::addColumn<QByteArray>("icon");  // empty: no file
    // KELTRUNE_SOURCE_DIR comes from the build, so this reads the icon kept with the sources.
    QFile shipped(QStringLiteral(KELTRUNE_SOURCE_DIR "/resources/drag.ico"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QTest::newRow("drag.ico") << shipped.readAll();
    QTest::newRow("no drag.ico") << QByteArray();
    QTest::newRow("no picture in drag.ico") << QByteArray("not an icon");
}

void TestFileList::dragPointer()
{
    QFETCH(QByteArray, icon);
    TestEnvironment env;
    if (!icon.isEmpty())
        env.makeFile("program/drag.ico", icon);
    Form1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.session.inputs()->append({"/m/a.mp3", "/m/b.mp3"});
    // Only data starting with the ICO header counts as readable, so "not an icon" leaves the arrow
    // pointer as a missing file does.
    const bool readable = !icon.isEmpty() && icon.startsWith(QByteArray("\0\0\1\0", 4));

    QTest::mousePress(form.FileList->ListView1->viewport(), Qt::LeftButton, {}, rowCentre(form, 0));
    // The pointer is read while the button is held: a bitmap from the icon with its hot spot at
    // (1, 1), or an arrow if the icon cannot be read.
    const QCursor pressed = form.FileList->ListView1->cursor();
    QTest::mouseRelease(form.FileList->ListView1->viewport(), Qt::LeftButton, {}, rowCentre(form, 0));

    QCOMPARE(pressed.shape(), readable ? Qt::BitmapCursor : Qt::ArrowCursor);
    if (readable)
        QCOMPARE(pressed.hotSpot(), QPoint(1, 1));
    // Release brings back the arrow, and a press and release on one row moves no entry.
    QCOMPARE(form.FileList->ListView1->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(entries(form), QStringList({"/m/a.mp3", "/m/b.mp3"}));
}

void TestFileList::movementOverTheListKeepsTheHourglass()
{
    TestEnvironment env;
    Form1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Without mouse tracking, moves with no button held would never reach the list.
    QVERIFY(form.FileList->ListView1->viewport()->hasMouseTracking());
    form.Pointer.set(PointerCustom);

    QTest::mouseMove(form.FileList->ListView1->viewport(), QPoint(10, 10));
    // A plain move over the list resets a custom pointer to the default.
    QCOMPARE(form.Pointer.value(), int(PointerDefault));

    form.Pointer.beginHourglass();  // long work under way
    QTest::mouseMove(form.FileList->ListView1->viewport(), QPoint(20, 20));
    // An hourglass begun for long work stays through the same kind of move.
    QCOMPARE(form.Pointer.value(), int(PointerHourglass));
}

// QTEST_MAIN builds a full application object, since these tests show windows and send widget
// events.
QTEST_MAIN(TestFileList)
#include "test_filelist.moc"
