#pragma once
// File names are bytes: any bytes but "/" and NUL. A path that names a file
// travels as those exact bytes; text is made from it only to be shown, and
// that text is never turned back into a path. Any thread.
#include <QByteArray>
#include <QString>
#include <QVariant>

namespace pf::fileNames {

// The text a name or path shows: UTF-8 decoded, and every byte that is not
// part of valid UTF-8 written visibly as "\xFF". Two different names never
// show the same text ("\xff" and the bytes of U+FFFD stay apart).
QString displayText(const QByteArray &bytes);

// A "file://" URI for a local path, every byte outside the unreserved set
// and "/" percent-encoded (text/uri-list, RFC 8089).
QByteArray fileUri(const QByteArray &path);
// The exact path bytes of a "file:" URI ("file:///p", "file://localhost/p",
// "file:/p"); empty for anything else (other schemes, other hosts, a
// relative or NUL-holding path).
QByteArray pathFromFileUri(const QByteArray &uri);

// A path carried in a notification's object or a record value: bytes as
// they are, text encoded the way the locale's file names are.
QByteArray pathOf(const QVariant &value);

} // namespace pf::fileNames
