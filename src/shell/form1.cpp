/*
 * Builds the main window, wires its Help button and the panels' stop slots to the closing signal,
 * and runs start-up as a chain of trapped steps shared with the panels. The closing flag is
 * cleared on construction and set in closeEvent before closing is emitted, so every handler and
 * wait loop sees it. Destruction removes the controls before the panels.
 */
#include "shell/form1.h"

#include "engine/paths.h"
#include "engine/terminationsignals.h"
#include "filelist/filelistpanel.h"
#include "platform/buildsettings.h"
#include "platform/cursorfile.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/errorreport.h"
#include "platform/eventpump.h"
#include "platform/settings.h"
#include "platform/textprogressbar.h"
#include "platform/twips.h"
#include "preview/effectspanel.h"
#include "samples/samplefiles.h"
#include "samples/samplespanel.h"
#include "shell/outputdestination.h"
#include "shell/startup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace {

const QString ProductName = QStringLiteral("Keltrune");

} // namespace

Form1::Form1(QWidget* parent) : QWidget(parent)
{
    // Cleared first, so a flag left set by an earlier window does not stop this one's work.
    platform::setClosing(false);
    layOutControls();
    connect(PushButton7, &QPushButton::clicked, this, &Form1::PushButton7_Click);
    connectConversion();
    connect(this, &Form1::closing, FileList, &FileListPanel::stop);
    connect(this, &Form1::closing, Effects, &EffectsPanel::stop);
}

// The panels' controls go before the session they show.
Form1::~Form1()
{
    // findChildren returns a copy of the list, so deleting each widget, which removes it from the
    // children, does not disturb the loop.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    delete FileList;
    delete Effects;
    delete Output;
    delete Samples;
}

void Form1::layOutControls()
{
    using platform::place;
    using platform::twips;
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // At 15 twips per pixel: 15960 / 15 = 1064 and 6795 / 15 = 453.
    setFixedSize(1064, 453);  // 15960 x 6795 twips
    QFont font(QStringLiteral("Arial"), 9);
    font.setBold(true);
    setFont(font);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    // Made before the panels, which each take it by reference.
    auto* hover = new platform::HoverPointer(Pointer, this);
    hover->watch(this, PointerDefault);
    // The bar must exist before the effects panel, which is handed it.
    ProgressBar1 = place<TextProgressBar>(this, "ProgressBar1", twips(8040, 6290, 7800, 405));
    ProgressBar1->setText(TextProgressBar::RestingText);
    // The file list and the effects panel are handed the same session.
    Effects = new EffectsPanel(this, session, ProgressBar1, Pointer, *hover);
    Output = new OutputDestinationPanel(this, *hover);
    PushButton7 = place<QPushButton>(this, "PushButton7", twips(120, 120, 7800, 405), QStringLiteral("Help"));
    FileList = new FileListPanel(this, session, Pointer, *hover);
    PushButton5 = place<QPushButton>(this, "PushButton5", twips(8040, 5770, 7800, 405), QStringLiteral("Start Saving"));
    Samples = new SamplesPanel(this, *session.inputs(), *hover);
    for (QPushButton* button : {PushButton5, PushButton7})
        hover->watch(button, PointerCustom);

    // The keyboard's order through the controls, by their names.
    const QStringList tabOrder = {"ListView1", "Slider1", "PushButton1", "PushButton2", "PushButton5",
                                  "PushButton7", "PushButton8", "PushButton9", "Option1", "Option2",
                                  "Text1", "PushButton6", "Slider2", "Combo1", "Slider3", "PushButton3"};
    // Starting at 1 links each name to the one before it, so the sixteen names make fifteen links.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(findChild<QWidget*>(tabOrder[i - 1]), findChild<QWidget*>(tabOrder[i]));
}

void Form1::Form_Load()
{
    // The panels get this same routine, so their start-up steps run under the Form1 Form_Load
    // label.
    platform::TrappedRoutine step(platform::routineLabel(QStringLiteral("Form1"), QStringLiteral("Form_Load")));
    step([&] { applySkinIfPresent(); });
    step([&] { setWindowTitle(ProductName); });
    step([&] { setWindowIcon(QIcon(QStringLiteral(":/keltrune.png"))); });
    step([&] { QGuiApplication::setApplicationDisplayName(ApplicationTitle(ProductName)); });
    step([&] {
        // The custom pointer is set only when HAND-M.CUR sits in the program folder.
        const QString pointerFile = platform::programFolder() + QStringLiteral("/HAND-M.CUR");
        if (FileExists(pointerFile))
            Pointer.setCustomPicture(platform::loadPointerFile(pointerFile));
    });
    step([&] {
        // The page opens only when HomePageToOpen returns one for this random value.
        if (const std::optional<QUrl> page = HomePageToOpen(platform::randomUnit(), platform::homePage()))
            platform::desktop().openUrl(*page);
    });
    step([&] {
        // A missing Snapshot setting is read as an empty string.
        if (SampleRecordIsStale(ReadSetting(QStringLiteral("Snapshot"), QString())))
            RecordSampleFiles();
    });
    // The panels restore their values after the window-level steps, in this order.
    FileList->Form_Load(step);
    Output->Form_Load(step);
    Effects->Form_Load(step);
}

void Form1::applySkinIfPresent()
{
    const QString skinFile = platform::programFolder() + QStringLiteral("/x/o.cjs");
    if (!FileExists(skinFile))
        return;
    // Radio buttons, group boxes and labels take the button face colour and fill their own
    // background, so the white window palette from layOutControls does not show through them.
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    auto paint = [&](QWidget* widget) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, buttonFace);
        widget->setPalette(palette);
    };
    paint(this);
    for (QWidget* control : findChildren<QWidget*>()) {
        if (qobject_cast<QRadioButton*>(control) || qobject_cast<QGroupBox*>(control) || qobject_cast<QLabel*>(control)) {
            control->setAutoFillBackground(true);
            paint(control);
        }
    }
    // The skin is loaded only after those palettes are set.
    SkinFramework1.LoadSkin(skinFile);
    SkinFramework1.ApplyWindow(this);
}

void Form1::PushButton7_Click()
{
    platform::TrappedRoutine step(platform::routineLabel(QStringLiteral("Form1"), QStringLiteral("PushButton7_Click")));
    step([&] { platform::MsgBox(QStringLiteral("Questions? Please contact Team Quelvar at ") + platform::contactPage(), this); });
}

void Form1::AddStartPaths(const QList<QByteArray>& paths)
{
    FileList->AddStartPaths(paths);
}

void CloseOnTerminationSignals(Form1& form)
{
    // The form is the connection's context, so the connection ends when the form is destroyed.
    QObject::connect(&TerminationSignals::install(), &TerminationSignals::received, &form, [&form] {
        form.close();
        // A modal dialog's own loop (Help, a file dialog) would keep the program
        // alive with no window shown; this ends every loop, the dialogs' too.
        QCoreApplication::exit(0);
    });
}

void Form1::closeEvent(QCloseEvent* event)
{
    // Set before emitting, so the panels' stop slots and RunAndWait's poll see it; the close
    // itself is never refused.
    platform::setClosing(true);
    emit closing();
    event->accept();
}
