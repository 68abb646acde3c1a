// "Start Saving" against a plain, one-at-a-time loop of the same SoX command
// lines: what the program's parallel run gains, less its own cost (finding SoX,
// checking each result, the rename). Prints both wall times and, last,
// "ratio: X" (program / plain SoX).
#include "engine/soxcommand.h"
#include "filelist/inputlist.h"
#include "shell/form1.h"
#include "testenv.h"
#include "toolrun.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <cstdio>

namespace {

constexpr int Files = 8;
constexpr int Rounds = 3;
constexpr int Speed = 2;
constexpr int Pitch = 30;

void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "bench_batch: %s\n", what);
        std::exit(1);
    }
}

// What a script would do for each file: probe the bit rate, then convert.
double PlainLoop(const QString& sox, const QStringList& inputs, const QString& folder)
{
    QElapsedTimer clock;
    clock.start();
    for (const QString& input : inputs) {
        const QString rateFile = folder + "/rate.txt";
        Require(RunTool(sox, ProbeArguments(input), 120000, rateFile).ok, "the probe failed");
        QFile rate(rateFile);
        Require(rate.open(QIODevice::ReadOnly), "no rate file");
        const QString bitRate = BitRateFromProbe(QString::fromUtf8(rate.readAll()));
        const QString output = OutputPath(input, true, folder);
        Require(RunTool(sox, ConversionArguments(input, bitRate, output, Speed, Pitch)).ok, "the conversion failed");
    }
    return clock.elapsed() / 1000.0;
}

double ProgramRun(Form1& form, TestEnvironment& env)
{
    env.dialogs().messages.clear();
    QElapsedTimer clock;
    clock.start();
    form.PushButton5->click();
    Require(QTest::qWaitFor([&] { return !form.Busy; }, 600000), "the run did not end");
    const double seconds = clock.elapsed() / 1000.0;
    Require(env.dialogs().messageTexts() == QStringList{"Done."}, "the run did not end with \"Done.\"");
    return seconds;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    TestEnvironment env;
    const QString sox = QStandardPaths::findExecutable("sox");
    Require(!sox.isEmpty(), "sox is not installed");

    const QString in = env.root() + "/in", plain = env.root() + "/plain", program = env.root() + "/program-out";
    for (const QString& folder : {in, plain, program})
        QDir().mkpath(folder);
    QStringList inputs;
    for (int i = 1; i <= Files; ++i) {
        inputs.append(QString("%1/tune%2.mp3").arg(in).arg(i));
        Require(RunTool(sox, {"-n", "-r", "44100", "-c", "2", "-C", "128", inputs.constLast(), "synth", "30", "pluck",
                             QString::number(220 + 40 * i)}).ok,
                "cannot make the inputs");
    }

    Form1 form;
    form.Form_Load();
    form.Option1->setChecked(true);
    form.Text1->setText(program);
    form.Slider1->setValue(Speed);
    form.Slider2->setValue(Pitch);
    for (const QString& input : inputs)
        AppendItem(form.ListView1, input);
    form.show();

    // Alternating rounds; the best of each stands for it, since other work on the machine only adds time.
    double plainBest = 1e9, programBest = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        plainBest = std::min(plainBest, PlainLoop(sox, inputs, plain));
        programBest = std::min(programBest, ProgramRun(form, env));
    }
    std::printf("files: %d x 30 s MP3, Speed %d, Pitch %d, best of %d rounds, %d conversions at once\n", Files, Speed,
                Pitch, Rounds, QThread::idealThreadCount());
    std::printf("plain sox loop: %.3f s\n", plainBest);
    std::printf("program batch run: %.3f s\n", programBest);
    std::printf("ratio: %.3f\n", programBest / plainBest);
    return 0;
}
