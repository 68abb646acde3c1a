#pragma once
#include <QProgressBar>
#include <optional>

// A progress bar that shows its text exactly as given: QProgressBar's format
// would turn "%p", "%v" or "%m" inside a file name into numbers. Its value may
// be asked to go beyond 100; it keeps that value and draws a full bar. It can
// shade a band across itself, under its text, to mark a stretch of what it shows.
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

    // A stretch of the bar's width, as fractions from 0 (left edge) to 1 (right edge).
    struct Band {
        double from = 0;
        double to = 0;
        bool operator==(const Band&) const = default;
    };
    std::optional<Band> band() const { return band_; }
    // Shades `band` (clamped to the bar), or nothing.
    void setBand(std::optional<Band> band);
    // Where the band is drawn, in the bar's pixels; empty when there is none.
    QRect bandRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    double value_ = 0;
    std::optional<Band> band_;
};
