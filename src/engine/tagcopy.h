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

// kept=false: the result did not keep all the input's tags; reason is the
// warning that says so, "tags not kept: REASON" when it kept none of them,
// "some tags not kept: REASON" when it kept what could be read.
struct TagCopyOutcome {
    bool kept = true;
    QString reason;
};

// Replaces every tag of `result` (a finished MP3 written by SoX, with its own
// TSSE frame and maybe an ID3v1 tag) by the tags of `input`, corrected for the
// change, and nothing else:
// - every ID3v2 frame with the same decoded values (text in its own encoding,
//   picture bytes unchanged), in the ID3v2 version of the input (2.2 is written
//   as 2.3); the ID3v1 tag and the APEv2 tag only when the input has them;
//   APE items as read, binary ones (covers) byte for byte;
// - TLEN: the result's length in ms (AudioLengthMs), also when the input had
//   none; TBPM and the APE item BPM: ScaledBpm; TKEY and the APE items KEY and
//   INITIALKEY: ShiftedKey (APE names in any letter case);
// - removed, as they no longer hold for new audio: ReplayGain and MP3Gain user
//   texts and APE items, RVA2, RVAD, EQU2, EQUA, the iTunNORM and iTunSMPB
//   comments, TSSE, TENC, frames flagged "discard when the file is altered",
//   and the frames tied to the input's bytes (MLLT, SEEK, ASPI, POSS, AENC,
//   TSIZ); grouped frames too, as TagLib writes no frame flags;
// - SYLT, ETCO, SYTC and CHAP times divided by the tempo factor; CHAP byte
//   offsets 0xFFFFFFFF ("not used").
// An input without ID3v2 frames gives a result without an ID3v2 tag (and so
// without TLEN). ID3v2.4 frame sizes written as plain numbers are read as
// other readers do (Id3v2Source). A tag damaged part-way keeps the frames or
// items read before the damage, and kept=false. kept=false and no tags at all
// when the input or the result cannot be read, or the result cannot be written.
// `input` is only read. It blocks while it moves the result's audio behind the
// new tag (megabytes with a large picture): call it off the window's thread.
TagCopyOutcome CopyTags(const QString& input, const QString& result, const TagChange& change);

// The TBPM value after a tempo change: the number times the factor, rounded to
// a whole number (98.5 at factor 0.5 is 49). A factor of 1 keeps any value.
// nullopt when the frame must go: the value is not a number.
std::optional<QString> ScaledBpm(const QString& bpm, double tempoFactor);
