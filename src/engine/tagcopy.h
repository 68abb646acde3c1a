#pragma once
#include <QString>
#include <optional>

// SoX keeps only the basic text tags of an MP3 (and writes them as Latin-1);
// it drops pictures, lyrics, comments and every other frame. These functions
// give a converted file the tags of its input, corrected for the change.

// The change a conversion made: the tempo factor as SoX's "tempo" takes it
// (1: no tempo change) and the pitch change in cents (0: none).
struct TagChange {
    double tempoFactor = 1.0;
    int pitchCents = 0;
};

// kept=false: the result carries no tags at all; reason says why, for
// "tags not kept: REASON".
struct TagCopyOutcome {
    bool kept = true;
    QString reason;
};

// Replaces every tag of `result` (a finished MP3 written by SoX, with its own
// TSSE frame and maybe an ID3v1 tag) by the tags of `input`, corrected for the
// change, and nothing else:
// - every ID3v2 frame with the same decoded values (text in its own encoding,
//   picture bytes unchanged), in the ID3v2 version of the input (2.2 is written
//   as 2.3); the ID3v1 tag only when the input has one;
// - TLEN: the result's length in ms (AudioLengthMs), also when the input had
//   none; TBPM: ScaledBpm; TKEY: ShiftedKey;
// - removed, as they no longer hold for new audio: ReplayGain and MP3Gain user
//   texts, RVA2, RVAD, EQU2, EQUA, the iTunNORM and iTunSMPB comments, TSSE,
//   TENC, frames flagged "discard when the file is altered", and the frames
//   tied to the input's bytes (MLLT, SEEK, ASPI, POSS, AENC, TSIZ); grouped
//   frames too, as TagLib writes no frame flags;
// - SYLT, ETCO, SYTC and CHAP times divided by the tempo factor; CHAP byte
//   offsets 0xFFFFFFFF ("not used").
// An input without an ID3v2 tag gives a result without one (and so without
// TLEN). When the input's tag cannot be read whole, the result keeps no tag at
// all and kept=false; kept=false also when the result cannot be written.
// `input` is only read. It blocks while it moves the result's audio behind the
// new tag (megabytes with a large picture): call it off the window's thread.
TagCopyOutcome CopyTags(const QString& input, const QString& result, const TagChange& change);

// The TKEY value after a pitch change. A pitch change of 0 keeps any value. A
// change of whole semitones moves a key in ID3 notation ("A", "F#", "Ebm", "o"
// for off-key): a key written with a flat moves to flats, any other to sharps
// ("Eb" + 100 is "E", "Bb" - 100 is "A", "C" + 100 is "C#"). Empty when the
// frame must go: another change, or another notation ("8A", "Amin").
QString ShiftedKey(const QString& key, int pitchCents);

// The TBPM value after a tempo change: the number times the factor, rounded to
// a whole number (98.5 at factor 0.5 is 49). A factor of 1 keeps any value.
// nullopt when the frame must go: the value is not a number.
std::optional<QString> ScaledBpm(const QString& bpm, double tempoFactor);
