#pragma once
#include <QString>
#include <stdexcept>

// A failure inside a routine: it abandons the rest of that routine and is
// reported by whoever called it (the window's error report, the command line).
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& description) : std::runtime_error(description.toStdString()) {}
    QString description() const { return QString::fromUtf8(what()); }
};
