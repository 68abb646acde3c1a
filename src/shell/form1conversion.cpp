// The main window's side of the conversion: "Start Saving" and the routines
// that the batch run and the preview share.
#include "shell/batchrun.h"
#include "shell/convertfile.h"
#include "engine/paths.h"
#include "shell/processrunner.h"
#include "engine/workfolder.h"
#include "filelist/inputlist.h"
#include "platform/dialogs.h"
#include "platform/errorreport.h"
#include "platform/eventpump.h"
#include "platform/textprogressbar.h"
#include "shell/form1.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSlider>
#include <QTreeWidget>
#include <cmath>

namespace {

class BarDisplay final : public RunnerDisplay {
public:
    explicit BarDisplay(TextProgressBar* bar) : bar_(bar) {}
    void setText(const QString& text) override { bar_->setText(text); }
    void setValue(double value) override { bar_->setBarValue(value); }

private:
    TextProgressBar* bar_;
};

platform::TrappedRoutine Routine(const char* name)
{
    return platform::TrappedRoutine(platform::routineLabel(QStringLiteral("Form1"), QString::fromLatin1(name)));
}

} // namespace

void Form1::connectConversion()
{
    connect(PushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
    // A running SoX stops by itself (the runner watches the closing flag); the work files go here.
    connect(this, &Form1::closing, this, [] { RemoveWorkFolder(); });
}

bool Form1::LoadSox()
{
    platform::TrappedRoutine step = Routine("LoadSox");
    SoxTool tool;
    step([&] { tool = FindSox(); });
    step([&] {
        soxProgram_ = tool.program;
        if (soxProgram_.isEmpty() && !tool.problem.isEmpty())
            platform::MsgBox(tool.problem, this);
    });
    return !soxProgram_.isEmpty();
}

void Form1::KillSox()
{
    // The system's SoX was not copied anywhere, so there is nothing to delete;
    // forgetting it makes the next LoadSox look again.
    platform::TrappedRoutine step = Routine("killsox");
    step([&] { soxProgram_.clear(); });
}

ConversionResult Form1::Convertfile(const QString& input, const QString& output, int fileCount)
{
    platform::TrappedRoutine step = Routine("Convertfile");
    ConversionResult result;
    result.errorLine = QStringLiteral("SoX is not ready");
    step([&] {
        if (soxProgram_.isEmpty())
            return;
        BarDisplay bar(ProgressBar1);
        const ConversionJob job{soxProgram_, input, output, Slider1->value(), Slider2->value()};
        result = ConvertWithSox(job, &bar, ProgressBar1->text(), int(std::nearbyint(ProgressBar1->barValue())),
                                std::max(1, fileCount));
    });
    return result;
}

void Form1::PushButton5_Click()
{
    if (Busy)
        return;
    Busy = true;
    const auto idle = qScopeGuard([this] { Busy = false; });
    platform::TrappedRoutine step = Routine("PushButton5_Click");

    std::optional<QString> refusal;
    step([&] {
        refusal = BatchRefusal(ItemCount(ListView1), FolderExists(Text1->text()), Option2->isChecked(),
                               Slider1->value(), Slider2->value());
    });
    if (refusal) {
        platform::MsgBox(*refusal, this);
        return;
    }
    bool loaded = false;
    step([&] {
        platform::DoEvents();
        loaded = !platform::closing() && LoadSox();
    });
    if (!loaded)
        return;
    std::optional<Hourglass> hourglass;
    step([&] { hourglass.emplace(*this); });

    // The run works on the list as it is now; the list may change meanwhile.
    QStringList inputs;
    OutputRule rule;
    step([&] {
        for (int position = 1; position <= ItemCount(ListView1); ++position)
            inputs.append(ItemText(ListView1, position));
        rule = {Option1->isChecked(), Text1->text()};
    });
    BatchOutcome outcome;
    step([&] {
        outcome = RunBatch(
            inputs, rule, [this](const QString& input, const QString& output, int count) { return Convertfile(input, output, count); },
            [this](int position, int total, const QString& input) {
                ProgressBar1->setBarValue(position * 100.0 / total);
                ProgressBar1->setText(QStringLiteral("Processing: ") + GetFileName(input));
            });
    });
    step([&] { KillSox(); });
    step([&] { hourglass.reset(); });
    step([&] { ProgressBar1->setBarValue(0); });
    step([&] { ProgressBar1->setText(QStringLiteral("Progress Bar")); });
    step([&] {
        if (!outcome.stopped && !platform::closing())
            platform::MsgBox(BatchSummary(outcome), this);
    });
}
