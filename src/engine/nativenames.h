#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// Names as the file system holds them: bytes, which need not be UTF-8. The
// program handles only names that are; every other one is named to the user.

// A name or path readable: its valid UTF-8 as text and every byte that is not
// part of valid UTF-8 as \xNN (two capital hex digits). Every message that
// names such a file writes it this way.
QString DescribeNativeName(QByteArrayView name);

// Text written so that it takes one line and reads back unambiguously: as
// DescribeNativeName, and also control characters (C0, DEL, C1) and the
// backslash itself as \xNN, each byte of their UTF-8.
QString OneLineText(QByteArrayView text);

// A name as the file system gave it, or nothing when its bytes are not valid
// UTF-8. Every character is kept, a leading byte order mark too.
std::optional<QString> DecodedName(QByteArrayView name);

// Paths that Qt decoded from the file system (a file dialog's answer) have lost
// their bytes that were not UTF-8: each became U+FFFD, and the path names
// nothing. Removes such paths from `paths` and gives their descriptions, each
// the entry of its folder whose name decodes to the path's name (the first by
// its bytes when several do), written by DescribeNativeName; the path as given when none does.
QStringList TakeLostInDecoding(QStringList& paths);

// The text that names the files and folders a scan, a drop or a dialog could not handle.
QString UndecodableNamesText(const QStringList& descriptions);
