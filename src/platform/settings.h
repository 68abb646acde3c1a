#pragma once
#include <QString>

// Remembered values: read with a default, written at every change, all text.
QString ReadSetting(const QString& key, const QString& defaultText);
void WriteSetting(const QString& key, const QString& value);

// Text forms of stored values. A whole number reads as the number at the start
// of the text ("." as decimal point whatever the locale), rounded half to even;
// a truth value reads from "True", "False" or a number (0 is false). Text that
// cannot be read so throws Failure.
int WholeNumberFromText(const QString& text);
bool TruthFromText(const QString& text);
QString TruthText(bool value);
