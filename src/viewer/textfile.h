#pragma once
// Reading and writing the plain-text viewer's and the editor's files. No
// widgets; any thread.
//
// A text is read whole, at most kMaxTextBytes: a larger file is not
// readable as text (the binary view shows it). Without a choice the bytes
// are ISO-8859-1 (every byte decodes and writes back the same), after a
// UTF-16 byte-order mark UTF-16. A text is written in the encoding it was
// read with; only when a character cannot be written in it, as UTF-16 with
// a byte-order mark.
#include "base/result.h"

#include <QByteArray>
#include <QString>

namespace pf {

inline constexpr qint64 kMaxTextBytes = 64ll * 1024 * 1024;

// The whole of a regular file, at most maxBytes (more is an error). A FIFO,
// socket or device is refused without blocking.
Result<QByteArray> readRegularFile(const QString &path, qint64 maxBytes);

struct TextEncoding {
    quint32 encoding = 5; // ISO-8859-1
    QByteArray bom;       // written before the text (a UTF-16 byte-order mark read)
};

struct LoadedText {
    QString text;
    TextEncoding encoding;
};

// The platform's default reading: UTF-16 after a byte-order mark, else ISO-8859-1.
LoadedText decodeDefault(const QByteArray &bytes);
// The bytes in the chosen encoding; an error when they are not valid in it.
Result<LoadedText> decodeWith(const QByteArray &bytes, quint32 encoding);
// The bytes to write; UTF-16 with a byte-order mark when the text cannot be
// written in the encoding.
QByteArray encodeForSave(const QString &text, const TextEncoding &encoding, TextEncoding *used = nullptr);

// Writes the bytes under a temporary name beside the file and renames it
// over the file: the file's mode is kept, and a symbolic link's target is
// written (the link stays). A new file gets 0666 less the umask.
Result<void> writeFileAtomically(const QString &path, const QByteArray &bytes);
// Copies a regular file to a new path; never replaces an existing item.
Result<void> copyFileExclusive(const QString &from, const QString &to);

} // namespace pf
