// "Start Saving" against a plain, one-at-a-time loop of the same SoX command
// lines: what the program's parallel run gains, less its own cost (finding SoX,
// checking each result, the rename). Prints both wall times and, last,
// "ratio: X" (program / plain SoX). Before it, the run against a loop of the
// two-pass command lines of earlier versions ("tempo F pitch C"), by wall time
// and by processor time (this process and its children). The inputs carry what a user's songs do: a
// 300 KB cover picture and a full set of text frames, which the program copies
// into each result and SoX alone drops.
#include "engine/audiobitrate.h"
#include "engine/soxcommand.h"
#include "engine/tagcopy.h"
#include "window.h"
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
#include <QRandomGenerator>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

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

void TagLikeAUsersSong(const QString& path, int number)
{
    using namespace TagLib;
    MPEG::File file(QFile::encodeName(path).constData());
    ID3v2::Tag* tag = file.ID3v2Tag(true);
    const std::pair<const char*, QString> texts[] = {
        {"TIT2", QString("Song %1").arg(number)}, {"TPE1", "Артист — café"}, {"TALB", "An album"},
        {"TRCK", QString::number(number)}, {"TDRC", "2021"}, {"TCON", "Folk"}, {"TBPM", "120"}, {"TKEY", "Am"},
        {"TCOM", "Someone"}, {"TPUB", "A label"}};
    for (const auto& [id, text] : texts) {
        auto* frame = new ID3v2::TextIdentificationFrame(id, String::UTF8);
        frame->setText(String(text.toUtf8().constData(), String::UTF8));
        tag->addFrame(frame);
    }
    auto* comment = new ID3v2::CommentsFrame(String::UTF8);
    comment->setText("A comment");
    tag->addFrame(comment);
    QByteArray picture(300 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(number);
    generator.fillRange(reinterpret_cast<quint32*>(picture.data()), picture.size() / 4);  // compresses like a JPEG
    auto* cover = new ID3v2::AttachedPictureFrame;
    cover->setMimeType("image/jpeg");
    cover->setType(ID3v2::AttachedPictureFrame::FrontCover);
    cover->setPicture(ByteVector(picture.constData(), unsigned(picture.size())));
    tag->addFrame(cover);
    Require(file.save(MPEG::File::ID3v2), "cannot tag the inputs");
}

// Processor seconds of this process and of its children that have ended.
double CpuSeconds()
{
    double seconds = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        seconds += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                 + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return seconds;
}

struct Timing {
    double wall = 0;
    double cpu = 0;
};

Timing Timed(const std::function<void()>& work)
{
    QElapsedTimer clock;
    clock.start();
    const double cpu = CpuSeconds();
    work();
    return {clock.elapsed() / 1000.0, CpuSeconds() - cpu};
}

// What a script would do for each file: find the bit rate, then convert; with
// the program's effects, or (twoPass) those of earlier versions.
Timing PlainLoop(const QString& sox, const QStringList& inputs, const QString& folder, bool twoPass)
{
    return Timed([&] {
        for (const QString& input : inputs) {
            const QString bitRate = QString::number(AudioBitRate(input).value_or(128));
            const QString output = OutputPath(input, true, folder);
            const QStringList arguments =
                twoPass ? ConversionArguments(input, bitRate, output, 0, 0)
                              + SeparateTempoPitchArguments(TempoFactor(Speed), Pitch * 10)
                        : ConversionArguments(input, bitRate, output, Speed, Pitch);
            Require(RunTool(sox, arguments).ok, "the conversion failed");
        }
    });
}

Timing ProgramRun(Form1& form, TestEnvironment& env)
{
    env.dialogs().messages.clear();
    const Timing timing = Timed([&] {
        form.PushButton5->click();
        Require(QTest::qWaitFor([&] { return !form.session.busy(); }, 600000), "the run did not end");
    });
    Require(env.dialogs().messageTexts() == QStringList{"Done."}, "the run did not end with \"Done.\"");
    return timing;
}

Timing Best(const Timing& a, const Timing& b)
{
    return {std::min(a.wall, b.wall), std::min(a.cpu, b.cpu)};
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
        TagLikeAUsersSong(inputs.constLast(), i);
    }

    Form1 form;
    form.Form_Load();
    form.Output->Option1->setChecked(true);
    form.Output->Text1->setText(program);
    form.Effects->Slider1->setValue(Speed);
    form.Effects->Slider2->setValue(Pitch);
    for (const QString& input : inputs)
        form.session.inputs()->append({input});
    form.show();

    // Alternating rounds; the best of each stands for it, since other work on the machine only adds time.
    Timing plainBest{1e9, 1e9}, twoPassBest{1e9, 1e9}, programBest{1e9, 1e9};
    for (int round = 0; round < Rounds; ++round) {
        plainBest = Best(plainBest, PlainLoop(sox, inputs, plain, false));
        twoPassBest = Best(twoPassBest, PlainLoop(sox, inputs, plain, true));
        programBest = Best(programBest, ProgramRun(form, env));
    }
    // What the tags cost: the same copying again, on results the run wrote (one core's time).
    QElapsedTimer tagClock;
    tagClock.start();
    for (const QString& input : inputs)
        Require(CopyTags(input, OutputPath(input, true, program), {TempoFactorText(Speed).toDouble(), Pitch * 10}).kept,
                "the tags were not kept");
    const double tagSeconds = tagClock.elapsed() / 1000.0;

    std::printf("files: %d x 30 s MP3, Speed %d, Pitch %d, best of %d rounds, %d conversions at once\n", Files, Speed,
                Pitch, Rounds, QThread::idealThreadCount());
    std::printf("plain sox loop: %.3f s (%.3f s of processor time)\n", plainBest.wall, plainBest.cpu);
    std::printf("plain loop of the two-pass command lines: %.3f s (%.3f s of processor time)\n", twoPassBest.wall,
                twoPassBest.cpu);
    std::printf("program batch run: %.3f s (%.3f s of processor time)\n", programBest.wall, programBest.cpu);
    std::printf("tag copying: %.3f s in all, %.1f %% of the program's run on one core\n", tagSeconds,
                100.0 * tagSeconds / programBest.wall);
    std::printf("ratio against the two-pass loop: %.3f (processor time: %.3f)\n", programBest.wall / twoPassBest.wall,
                programBest.cpu / twoPassBest.cpu);
    std::printf("ratio: %.3f\n", programBest.wall / plainBest.wall);
    return 0;
}
