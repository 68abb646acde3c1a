#include "shell/form1.h"

#include "engine/terminationsignals.h"

#include "engine/paths.h"
#include "platform/buildsettings.h"
#include "platform/cursorfile.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/errorreport.h"
#include "platform/eventpump.h"
#include "platform/textprogressbar.h"
#include "preview/effectcontrols.h"
#include "preview/preview.h"
#include "samples/samplefiles.h"
#include "shell/settings.h"
#include "shell/startup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTreeWidget>

namespace {

const QString ProductName = QStringLiteral("Keltrune");

// The window was laid out in twips; 15 twips make a pixel at 96 dots per inch.
QRect twips(int left, int top, int width, int height)
{
    auto px = [](int t) { return qRound(t / 15.0); };
    return QRect(px(left), px(top), px(width), px(height));
}

template <typename Control, typename... Args>
Control* place(QWidget* container, QRect geometry, Args&&... args)
{
    auto* control = new Control(std::forward<Args>(args)..., container);
    control->setGeometry(geometry);
    return control;
}

QSlider* slider(QWidget* container, QRect geometry, int minimum, int maximum, int largeStep)
{
    auto* control = place<QSlider>(container, geometry, Qt::Horizontal);
    control->setRange(minimum, maximum);
    control->setSingleStep(1);
    control->setPageStep(largeStep);
    control->setValue(0);
    return control;
}

} // namespace

Form1::Form1(QWidget* parent) : QWidget(parent)
{
    platform::setClosing(false);
    layOutControls();
    // Each part of the program wires the controls it owns.
    connect(PushButton7, &QPushButton::clicked, this, &Form1::PushButton7_Click);
    connect(PushButton9, &QPushButton::clicked, this, &Form1::PushButton9_Click);
    connectOutputDestination();
    connectConversion();
    setUpFileList();
    ConnectPreviewControls(*this);
}

Form1::~Form1() = default;

void Form1::layOutControls()
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(1064, 453);  // 15960 x 6795 twips
    QFont font(QStringLiteral("Arial"), 9);
    font.setBold(true);
    setFont(font);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    ProgressBar1 = place<TextProgressBar>(this, twips(8040, 6290, 7800, 405));
    ProgressBar1->setText(QStringLiteral("Progress Bar"));
    Frame6 = place<QGroupBox>(this, twips(8040, 1650, 7800, 2145), QStringLiteral("Preview"));
    Frame4 = place<QGroupBox>(Frame6, twips(240, 300, 7320, 1110), QStringLiteral("Volume Control"));
    Slider3 = slider(Frame4, twips(180, 315, 6930, 315), 0, 100, 5);
    lblVolume = place<QLabel>(Frame4, twips(705, 675, 5955, 330));
    lblVolume->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label3 = place<QLabel>(Frame4, twips(6720, 720, 405, 225), QStringLiteral("Max."));
    Label4 = place<QLabel>(Frame4, twips(270, 720, 375, 195), QStringLiteral("Min."));
    PushButton3 = place<QPushButton>(Frame6, twips(240, 1530, 7320, 405), QStringLiteral("Preview Selected MP3 File"));
    Frame2 = place<QGroupBox>(this, twips(8040, 855, 7800, 735), QStringLiteral("Pitch"));
    Slider2 = slider(Frame2, twips(120, 240, 7545, 420), -120, 120, 10);
    Frame5 = place<QGroupBox>(this, twips(8040, 3840, 7800, 1815), QStringLiteral("Save Option"));
    Frame3 = place<QGroupBox>(Frame5, twips(480, 510, 6840, 800), QString());
    Text1 = place<QLineEdit>(Frame3, twips(240, 300, 5670, 345), QStringLiteral("Text1"));
    PushButton6 = place<QPushButton>(Frame3, twips(6000, 300, 600, 345), QStringLiteral("..."));
    Option2 = place<QRadioButton>(Frame5, twips(240, 1410, 3615, 255), QStringLiteral("Save results in folder of original file"));
    Option1 = place<QRadioButton>(Frame5, twips(240, 300, 3615, 255), QStringLiteral("Save results to this folder:"));
    Option1->setChecked(true);
    PushButton7 = place<QPushButton>(this, twips(120, 120, 7800, 405), QStringLiteral("Help"));
    Frame1 = place<QGroupBox>(this, twips(8040, 45, 7800, 735), QStringLiteral("Speed / Tempo"));
    Slider1 = slider(Frame1, twips(120, 240, 7545, 420), -10, 10, 1);
    ListView1 = place<QTreeWidget>(this, twips(120, 630, 7800, 5055));
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setColumnCount(1);
    ListView1->setHeaderLabels({QString()});
    ListView1->setToolTip(QStringLiteral(
        "Drag and drop files here. Double-click item to remove it. Move | line to right and out of window to reveal full names."));
    PushButton1 = place<QPushButton>(this, twips(120, 5770, 3840, 405), QStringLiteral("Add MP3 File(s)"));
    PushButton2 = place<QPushButton>(this, twips(4080, 5770, 3840, 405), QStringLiteral("Add All MP3 File(s) In Folder"));
    PushButton5 = place<QPushButton>(this, twips(8040, 5770, 7800, 405), QStringLiteral("Start Saving"));
    PushButton8 = place<QPushButton>(this, twips(120, 6290, 3840, 405), QStringLiteral("Clear List"));
    PushButton9 = place<QPushButton>(this, twips(4080, 6290, 3840, 405), QStringLiteral("Load Sample/Example Files"));

    // A screen reader says what each control is, not just "slider" or "edit".
    Slider1->setAccessibleName(QStringLiteral("Speed"));
    Slider2->setAccessibleName(QStringLiteral("Pitch"));
    Slider3->setAccessibleName(QStringLiteral("Volume"));
    ListView1->setAccessibleName(QStringLiteral("MP3 File(s)"));
    Text1->setAccessibleName(QStringLiteral("Save results to this folder"));

    const QList<QWidget*> tabOrder = {ListView1, Slider1, PushButton1, PushButton2, PushButton5, PushButton7,
                                      PushButton8, PushButton9, Option1, Option2, Text1, PushButton6,
                                      Slider2, Slider3, PushButton3};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void Form1::Form_Load()
{
    platform::TrappedRoutine step(platform::routineLabel(QStringLiteral("Form1"), QStringLiteral("Form_Load")));
    step([&] { applySkinIfPresent(); });
    step([&] { setWindowTitle(ProductName); });
    step([&] { setWindowIcon(QIcon(QStringLiteral(":/keltrune.png"))); });
    step([&] { QGuiApplication::setApplicationDisplayName(ApplicationTitle(ProductName)); });
    step([&] {
        const QString pointerFile = platform::programFolder() + QStringLiteral("/HAND-M.CUR");
        if (FileExists(pointerFile))
            customPointer_ = platform::loadPointerFile(pointerFile);
    });
    step([&] {
        const QString page = platform::homePage();
        if (HomePageDraw(platform::randomUnit()) == HomePageLuckyDraw && !page.isEmpty())
            platform::desktop().openUrl(QUrl(page));
    });
    step([&] {
        if (SampleRecordIsStale(ReadSetting(QStringLiteral("Snapshot"), QString())))
            RecordSampleFiles();
    });
    step([&] {
        ListView1->setHeaderLabels({QStringLiteral("MP3 File(s)")});
        ListView1->setColumnWidth(0, qRound(7000 / 15.0));
    });
    step([&] {
        const QString desktop = platform::desktopFolder();
        if (desktop.isEmpty())
            throw platform::Failure(QStringLiteral("The desktop folder could not be found"));
        Text1->setText(ReadSetting(QStringLiteral("Path"), desktop + NativeSeparator));
    });
    step([&] {
        Option1->setChecked(TruthFromText(ReadSetting(QStringLiteral("Option1"), QStringLiteral("1"))));
        Option2->setChecked(TruthFromText(ReadSetting(QStringLiteral("Option2"), QStringLiteral("0"))));
    });
    step([&] { Frame3->setEnabled(Option1->isChecked()); });
    step([&] { Slider1->setValue(WholeNumberFromText(ReadSetting(QStringLiteral("Slider1"), QStringLiteral("0")))); });
    step([&] { Slider2->setValue(WholeNumberFromText(ReadSetting(QStringLiteral("Slider2"), QStringLiteral("0")))); });
    step([&] { Frame1->setTitle(SpeedCaption(Slider1->value())); });
    step([&] { Frame2->setTitle(PitchCaption(Slider2->value())); });
    step([&] { Slider3->setValue(WholeNumberFromText(ReadSetting(QStringLiteral("Volume Level"), QStringLiteral("100")))); });
    step([&] { lblVolume->setText(VolumeCaption(Slider3->value())); });
}

void Form1::applySkinIfPresent()
{
    const QString skinFile = platform::programFolder() + QStringLiteral("/x/o.cjs");
    if (!FileExists(skinFile))
        return;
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
    if (paths.isEmpty())
        return;
    const QByteArray here = QFile::encodeName(QDir::currentPath());
    QList<QUrl> urls;
    for (const QByteArray& path : paths) {
        // A file URL carries the name's bytes percent-encoded, as a file manager's
        // drop does, so that the drop can name one that is not valid UTF-8.
        const QByteArray absolute = path.startsWith('/') ? path : here + '/' + path;
        const QUrl url = QUrl::fromEncoded("file://" + absolute.toPercentEncoding("/"), QUrl::StrictMode);
        urls.append(url.adjusted(QUrl::NormalizePathSegments));
    }
    QMimeData dropped;
    dropped.setUrls(urls);
    ListView1_OLEDragDrop(&dropped);
}

void Form1::setMousePointer(int value)
{
    if (hourglassDepth_ > 0)
        return;
    pointer_ = value;
    applyPointer();
}

void Form1::beginHourglass()
{
    ++hourglassDepth_;
    pointer_ = PointerHourglass;
    applyPointer();
}

void Form1::endHourglass()
{
    if (hourglassDepth_ > 0 && --hourglassDepth_ == 0) {
        pointer_ = PointerDefault;
        applyPointer();
    }
}

void Form1::applyPointer()
{
    switch (pointer_) {
    case PointerHourglass:
        setCursor(Qt::WaitCursor);
        break;
    case PointerCustom:
        if (customPointer_)
            setCursor(*customPointer_);
        else
            unsetCursor();
        break;
    default:
        unsetCursor();
    }
}

void CloseOnTerminationSignals(Form1& form)
{
    QObject::connect(&TerminationSignals::install(), &TerminationSignals::received, &form, [&form] {
        form.close();
        // A modal dialog's own loop (Help, a file dialog) would keep the program
        // alive with no window shown; this ends every loop, the dialogs' too.
        QCoreApplication::exit(0);
    });
}

void Form1::closeEvent(QCloseEvent* event)
{
    platform::setClosing(true);
    emit closing();
    event->accept();
}
