#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// What SoX says on its standard error while it converts with "-S": first an
// information block (which quotes the input's tags, so a title may well hold
// "FAIL"), then progress updates separated by CR, and possibly a failure
// message on the same line as the last update. SoX exits 0 even after a failed
// write (a full disk), so that message is the only sign of it.
class SoxProgress {
public:
    // SoX begins its messages with the program name as it was started.
    explicit SoxProgress(const QString& program);

    // Takes the next piece of standard error, as it arrives.
    void add(const QByteArray& bytes);
    // Takes what is left once SoX has ended (a last line without a line end).
    void finish();

    // The share of the input read so far, 0 to 1.
    double fraction() const { return fraction_; }
    // The input time read so far, in seconds (the last "In:" time).
    double secondsRead() const { return secondsRead_; }
    // "sox FAIL ..." printed after the information block, if any (shown as
    // "sox FAIL ..." whatever path SoX was started by).
    std::optional<QString> failure() const { return failure_; }
    // The line that says why SoX ended with an error: its last "sox FAIL"
    // message, else its last line of text (tags quoted in the information block aside).
    QString errorLine() const { return lastFail_.isEmpty() ? lastText_ : lastFail_; }

private:
    void takeSegment(const QByteArray& segment);

    // The text of SoX's message in `segment` from `at`, as "sox FAIL ...".
    QString message(const QByteArray& segment, qsizetype at) const;

    QByteArray failurePrefix_;
    QByteArray pending_;
    bool pastInformation_ = false;
    double fraction_ = 0;
    double secondsRead_ = 0;
    std::optional<QString> failure_;
    QString lastFail_;
    QString lastText_;
};
