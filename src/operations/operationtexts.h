#pragma once
// Texts the operation windows show: size texts, display paths, the item
// line of a prompt, and the progress tick's lines.
#include "base/sizetexts.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace pf {

namespace OperationTexts {

// The size text of a byte count (shared with the archive tools).
using sizeTexts::sizeText;
// The display form of a path: the path itself, cleaned ("//a/b/" -> "/a/b").
QString displayPath(const QString &path);
// The item line of a prompt: the name in double quotes, then for anything
// but a folder ", " and its size text, then ", " and its modification date.
// Nothing is followed: a link is described as itself.
QString descrForPath(const QByteArray &path);
// A date in the standard description form "2024-03-01 12:00:00 +0100".
QString dateDescription(qint64 secondsSinceEpoch);
// Why a target has no room (ENOSPC, EDQUOT): "There's not enough free
// space to fit this file. ", or, when the file system in `folder` still has
// free bytes but no free items (inodes) left, that it has no room for more
// items: the panel shows the free space, so the first would read as false.
QString noRoomText(int err, const QByteArray &folder);
// The destination folder is no longer there (moved or deleted since it
// was chosen): 'The folder "name" is no longer there.'
QString missingFolderText(const QByteArray &folder);
// "An unknown error happened. " with the system's text for err after it in
// parentheses, so the prompt says what the system answered.
QString unknownError(int err);
// A complete file that its target's file system would not give its name.
QString nameRefusedText(int err);
// The line a replace question adds when the item to be replaced is a folder
// (Replace removes it with everything in it): "The item at the destination
// is a folder holding N items." (`more`: at least N, the count stopped).
QString replacedFolderText(quint64 items, bool more);
// "Cannot create a folder at the destination." and why, by the system's
// answer err: a file of that name in the way, a read-only file system, a
// folder we may not write, no room, else the system's text.
QString folderNotCreatedText(int err);
// Why the item a Replace was to put aside could not be (the system's
// answer err), in the user's words: "Unable to remove file from
// destination" or, for a folder, "Unable to remove folder from
// destination", then the reason (no permission, in use, read-only),
// else the system's text in parentheses.
QString replaceRefusedText(int err, bool folder);
// A file larger than its target's file system keeps (shared with the
// archive tools' Decompress).
using sizeTexts::tooLargeText;
// An item of a kind (st_mode & S_IFMT: a symbolic link, FIFO, device,
// socket) that its target's file system cannot hold.
QString cannotHoldText(unsigned kind);

} // namespace OperationTexts

// One progress tick of a byte-counting operation (every 0.5 s).
struct ProgressTick {
    quint64 ticks = 0;       // ticks since the start, this one included
    quint64 done = 0;        // P: bytes done
    quint64 total = 0;       // S: bytes found by the size pass
    QString currentName;

    struct Lines {
        std::optional<double> barValue;  // set only when P is not 0
        QString item;                    // the current name in double quotes
        std::optional<QString> timeLeft; // nothing: the line keeps its text
        QString remains;
    };
    Lines compute() const;
};

} // namespace pf
