/*
 * Places the button that loads the sample files into the input list, and runs that load when the
 * button is clicked.
 */
#include "samples/samplespanel.h"

#include "platform/errorreport.h"
#include "platform/twips.h"
#include "samples/samplefiles.h"

#include <QPushButton>

SamplesPanel::SamplesPanel(QWidget* window, InputListModel& list, platform::HoverPointer& hover)
    : QObject(window), window_(window), list_(list)
{
    PushButton9 = platform::place<QPushButton>(window, "PushButton9", platform::twips(4080, 6290, 3840, 405),
                                               QStringLiteral("Load Sample/Example Files"));
    hover.watch(PushButton9, PointerCustom);
    connect(PushButton9, &QPushButton::clicked, this, &SamplesPanel::PushButton9_Click);
}

void SamplesPanel::PushButton9_Click()
{
    // AddSampleFiles can throw platform::Failure from the unscramble, so it runs as a step of this
    // labelled routine.
    platform::TrappedRoutine step(platform::routineLabel(QStringLiteral("Form1"), QStringLiteral("PushButton9_Click")));
    step([&] { AddSampleFiles(list_, window_); });
}
