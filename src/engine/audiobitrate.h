#pragma once
#include <QString>
#include <QtGlobal>
#include <optional>

// Measures of the MPEG audio itself, from TagLib's reading of its frame headers.
// Tags and pictures do not count. nullopt when the file holds no MPEG audio.

// The bit rate in kbit/s, for SoX's "-C": the Xing or VBRI header when the file
// has one, else the average over a walk of all frames (for CBR that is the frame
// header's rate). SoX's own probe divides the file size by the length, so a
// large cover picture raises it (a 128k song with a 323 KB cover measured 224k),
// and TagLib's bitrate() takes the first frame's rate for a VBR file without a
// Xing header.
std::optional<int> AudioBitRate(const QString& path);

// The length in ms, counted over all frames. Neither a Xing header nor a TLEN
// frame is believed, as both may be stale: a file cut short (a full disk) keeps
// them. `sox --i -D` reports an MP3's TLEN frame when it has one, and SoX reads
// an input only as far as its TLEN says.
std::optional<qint64> AudioLengthMs(const QString& path);
