#pragma once
#include "engine/failure.h"

#include <QString>
#include <functional>
#include <stdexcept>

namespace platform {

using ::Failure;

enum class ReportForm {
    Full,  // ends with the request to e-mail a screenshot
    Short  // ends after the line number
};

// "in Keltrune2021/08/31.Form1.Form_Load ": the routine's label in a report.
// Every report's label is made here.
QString routineLabel(QStringView object, QStringView routine);

QString errorReportText(const QString& description, const QString& label, int line, ReportForm form);
// Shows the report of a failed statement (warning box, "Application Error").
void ShowErrorReport(const QString& description, const QString& label, int line, ReportForm form = ReportForm::Full);

// A routine whose statements are numbered 100, 102, 104, ... in the order they
// run. A statement that fails is reported (warning box, "Application Error")
// and the routine resumes with its next statement.
class TrappedRoutine {
public:
    explicit TrappedRoutine(QString label, ReportForm form = ReportForm::Full);

    // Runs one numbered statement; returns false when it failed.
    bool operator()(const std::function<void()>& statement) { return run(takeLine(), statement); }
    // Runs a loop as one numbered statement: a round that fails is reported
    // under the loop's number and the loop goes on with its next round.
    template <typename Range, typename Body>
    void forEach(const Range& range, Body body)
    {
        const int line = takeLine();
        for (const auto& element : range)
            run(line, [&] { body(element); });
    }

private:
    int takeLine()
    {
        const int line = line_;
        line_ += 2;
        return line;
    }
    bool run(int line, const std::function<void()>& statement);

    QString label_;
    ReportForm form_;
    int line_ = 100;
};

// Runs a handler that traps nothing of its own. No exception may leave a slot
// that Qt called, so a failure is shown here (its description and the
// handler's label, "Application Error") and the window goes on.
void RunUntrapped(const QString& label, const std::function<void()>& handler);

} // namespace platform
