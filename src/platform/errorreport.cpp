/*
 * Builds error report text and shows it in a warning box titled "Application Error".
 * TrappedRoutine runs one statement at a time: it catches any std::exception, reports it under the
 * statement's number with its own label and form, and lets the caller go on. RunUntrapped catches
 * a whole handler's exception and reports only the description and the trimmed label, with no line
 * number.
 */
#include "platform/errorreport.h"

#include "platform/buildsettings.h"
#include "platform/dialogs.h"

namespace platform {

QString routineLabel(QStringView object, QStringView routine)
{
    // The label ends in a space so that errorReportText can append "at line N" straight after it.
    return QStringLiteral("in Keltrune2021/08/31.%1.%2 ").arg(object, routine);
}

QString errorReportText(const QString& description, const QString& label, int line, ReportForm form)
{
    QString text = description + QStringLiteral("\r\n") + label + QStringLiteral("at line ") + QString::number(line);
    // The Short form stops after the line number; only the Full form adds the closing request.
    if (form == ReportForm::Full)
        text += QStringLiteral("\r\rPlease email screenshot of this message to ") + supportEmail();
    return text;
}

namespace {

void showReport(const QString& text)
{
    dialogs().message(nullptr, text, QStringLiteral("Application Error"), MessageIcon::Warning, MessageButtons::Ok);
}

QString describe(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace

void ShowErrorReport(const QString& description, const QString& label, int line, ReportForm form)
{
    showReport(errorReportText(description, label, line, form));
}

TrappedRoutine::TrappedRoutine(QString label, ReportForm form) : label_(std::move(label)), form_(form) {}

bool TrappedRoutine::run(int line, const std::function<void()>& statement)
{
    try {
        statement();
        return true;
    } catch (const std::exception& e) {
        // Only std::exception is caught; any other exception leaves run and the routine.
        ShowErrorReport(describe(e), label_, line, form_);
    }
    return false;
}

void RunUntrapped(const QString& label, const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        // Trimming drops the label's trailing space, since nothing follows it here.
        showReport(describe(e) + QStringLiteral("\r\n") + label.trimmed());
    }
}

} // namespace platform
