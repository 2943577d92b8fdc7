#pragma once
// Reading and writing the plain-text viewer's and the editor's files. No
// widgets; any thread.
//
// A text is read whole, at most kMaxTextBytes: a larger file is not
// readable as text (the binary view shows it). Without a choice a file
// after a UTF-16 byte-order mark is UTF-16, a valid UTF-8 file (with or
// without its mark) UTF-8, any other the system's 8-bit encoding when the
// bytes are valid in it, else ISO-8859-1 (every byte decodes and writes
// back the same). A text is written in the encoding it was read with, mark
// included; a character that encoding cannot hold is an error, never a
// silent conversion. Line ends (LF, CRLF, lone CR …) are kept per line by
// the caller: the text view makes one block of each line.
#include "base/result.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>
#include <vector>

namespace pf {

inline constexpr qint64 kMaxTextBytes = 64ll * 1024 * 1024;

// What tells a file changed on disk: a program that saves by replacing
// the file changes the inode, one that writes in place the time or size.
struct FileStamp {
    quint64 device = 0, inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    // The permission bits (0777) the file had: what a new file made in its
    // place may have at most. Not part of what tells a change.
    quint32 mode = 0;
    friend bool operator==(const FileStamp &a, const FileStamp &b)
    {
        return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modifiedNs == b.modifiedNs;
    }
};
// The stamp of what a path names now (links followed); size −1 when it is gone.
FileStamp fileStamp(const QString &path);
// Whether the file is read-only: no write permission bit set, or not
// writable by us.
bool isReadOnlyFile(const QString &path);

// The whole of a regular file, at most maxBytes (more is an error). A FIFO,
// socket or device is refused without blocking. stamp: the file as read.
Result<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, FileStamp *stamp = nullptr);
// The size of the file readRegularFile would read, or the error it would give.
Result<qint64> regularFileSize(const QString &path, qint64 maxBytes);

struct TextEncoding {
    quint32 encoding = 5; // ISO-8859-1
    QByteArray bom;       // written before the text (the byte-order mark read)
    friend bool operator==(const TextEncoding &, const TextEncoding &) = default;
};

struct LoadedText {
    QString text;
    TextEncoding encoding;
};

// The locale's character set when it is a known single-byte encoding (a
// legacy 8-bit locale); ISO-8859-1 otherwise, UTF-8 locales included.
quint32 systemEightBitEncoding();
// The default reading (see above). eightBit: the encoding of 8-bit text
// that is not UTF-8, systemEightBitEncoding() when 0.
LoadedText decodeDefault(const QByteArray &bytes, quint32 eightBit = 0);
// The bytes in the chosen encoding; an error when they are not valid in it.
Result<LoadedText> decodeWith(const QByteArray &bytes, quint32 encoding);
// The bytes to write: the mark, then the text in the encoding; an error when
// a character cannot be written in it.
Result<QByteArray> encodeForSave(const QString &text, const TextEncoding &encoding);
// Whether encodeForSave gives exactly these bytes back (UTF-8 is compared a
// slice at a time, without a second copy of a big text's bytes).
bool encodesBackTo(const QString &text, const TextEncoding &encoding, const QByteArray &bytes);

// The breaks between lines as the text view makes them: each one ends a
// block. A CR followed by LF is one break.
enum class LineEnd : quint8 { LF, CRLF, CR, ParagraphSeparator, FrameStart, FrameEnd };
inline constexpr int kLineEndKinds = 6;
QStringView lineEndText(LineEnd end);
// The breaks of a text in order.
std::vector<LineEnd> lineEnds(QStringView text);
// The most frequent break (the one new lines get); LF when there is none,
// the earliest of equals.
LineEnd dominantLineEnd(const std::vector<LineEnd> &ends);

// Writes the bytes under a temporary name beside the file and renames it
// over the file: the new file gets the old one's mode, owner, group and
// extended attributes (ACLs among them), and a symbolic link's target is
// written (the link stays). A new file gets 0666 less the umask. A file
// the new one could not be like (another owner we may not give it,
// attributes we may not set), with other hard links, or in a folder where
// we may not make or rename a file (not writable, sticky), is written in
// place instead: its old content (at most kMaxInPlaceBytes) is kept in
// memory and written back when the new one cannot be, and in a synced,
// noted copy the next start puts back when the program died before the
// new text was whole on the disk (savebackup.h).
inline constexpr qint64 kMaxInPlaceBytes = 256ll * 1024 * 1024;
// A new file (nothing at the path) gets the umask's mode, and at most
// newFileMode's permission bits when one is given (the mode of the file the
// text was read from, which another program moved away).
// The path by its bytes; a relative one is refused (the process's current
// folder follows the panels).
Result<void> writeFileAtomically(const QByteArray &path, const QByteArray &bytes, std::optional<quint32> newFileMode = {});
// A text path (a viewer's, a plug-in's) as the locale encodes file names.
Result<void> writeFileAtomically(const QString &path, const QByteArray &bytes, std::optional<quint32> newFileMode = {});
// Tests: called at each step of a save in place, with "kept" (the old text
// copied and noted, nothing overwritten), "writing" (after each part of a
// longer text but the last), "written" (before the truncation) and
// "synced" (the new text on the disk, its copy not yet removed).
void setInPlaceStepHookForTesting(std::function<void(const char *)> hook);
// Copies a regular file to a new path; never replaces an existing item.
Result<void> copyFileExclusive(const QByteArray &from, const QByteArray &to);
// The same where the user chose to replace the file at to: the copy takes
// its place once whole and on the disk (the old file stays until then). A
// folder at to is never replaced (EISDIR).
Result<void> copyFileReplacing(const QByteArray &from, const QByteArray &to);

} // namespace pf
