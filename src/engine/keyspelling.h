#pragma once
#include <QString>

// The key (TKEY, or an APE tag's key item) after a pitch change, written the
// way the input wrote it. A change of whole octaves keeps any text; a change of
// other whole semitones moves a key spelled
// - by its tonic: "A", "F#", "Ebm", "f#m", "Dbmin", "C major", "E♭ minor", and
//   both names of one key, "G#m/Abm": the tonic moves, the rest stays as
//   written; a key written with a flat moves to flats, any other to sharps
//   ("Eb" + 100 is "E", "Bb" - 100 is "A", "C" + 100 is "C#");
// - in Camelot ("8B", "1A") or Open Key ("1d", "8m") notation: the number n
//   becomes ((n - 1 + 7s) mod 12) + 1 for s semitones, as each step of the
//   wheel is a fifth;
// - "o" (off-key) stays.
// Empty when the value must go: a change of part of a semitone, or a key this
// cannot read.
QString ShiftedKey(const QString& key, int pitchCents);
