#pragma once
#include <QProgressBar>

// A progress bar that shows its text exactly as given: QProgressBar's format
// would turn "%p", "%v" or "%m" inside a file name into numbers. Its value may
// be asked to go beyond 100; it keeps that value and draws a full bar.
class TextProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit TextProgressBar(QWidget* parent = nullptr);

    // The text when nothing is under way.
    static inline const QString RestingText = QStringLiteral("Progress Bar");
    // The text while the file named `fileName` is worked on (converted, or made ready to play).
    static QString processingText(const QString& fileName) { return QStringLiteral("Processing: ") + fileName; }

    QString text() const override { return text_; }
    void setText(const QString& text);

    double barValue() const { return value_; }
    void setBarValue(double value);

private:
    QString text_;
    double value_ = 0;
};
