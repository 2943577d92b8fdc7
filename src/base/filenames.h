#pragma once
// File names are bytes: any bytes but "/" and NUL. A path that names a file
// travels as those exact bytes; text is made from it only to be shown, and
// that text is never turned back into a path. Any thread.
#include <QByteArray>
#include <QString>
#include <QVariant>

class QUrl;

namespace pf::fileNames {

// Text becomes a path in three ways only, each through one helper here:
//   a URL (a drop, a paste)       -> pathFromUrl / pathFromFileUri, the
//                                    URL's own percent-encoded bytes;
//   a name made editable as text  -> bytesOfEditableText, the bytes
//                                    editableText kept;
//   text the user typed in a field -> pathFromTypedText, made absolute
//                                    against the panel's folder bytes.
// QUrl::toLocalFile, QFile::decodeName and displayText lose bytes, so their
// text never becomes a path (scripts/lint-paths checks this).

// The text a name or path shows: UTF-8 decoded, and every byte that is not
// part of valid UTF-8 written visibly as "\xFF". For display only: it keeps
// "\xff" and the bytes of U+FFFD apart, but it is not unambiguous, since a
// name made of the four characters "\xFF" shows the same text as the byte
// 0xff. So this text is never turned back into a path; where typed text must
// find a file (Go to Folder), an entry whose own name is the typed text
// wins over one that only shows it.
QString displayText(const QByteArray &bytes);

// A name as text that can be edited and turned back into the same bytes
// (the rename tools build new names from old ones): valid UTF-8 decoded,
// and every other byte b kept as the lone surrogate U+DC00 + b, which no
// decoder makes from valid UTF-8 and no case change alters. Not for
// showing: show displayText(bytesOfEditableText(text)).
QString editableText(const QByteArray &bytes);
// The bytes of such text: each lone surrogate U+DC80..U+DCFF is its byte
// again, everything else UTF-8 (a stray surrogate of any other value
// becomes U+FFFD). For text with no such surrogates this is toUtf8().
QByteArray bytesOfEditableText(const QString &text);
// What such text shows: displayText of its bytes ("name\xFF.txt"); text
// that keeps no byte is itself.
QString displayTextOfEditable(const QString &text);
// Whether such text holds a kept byte (a lone U+DC80..U+DCFF), i.e. the
// name it stands for is not UTF-8. A character above U+FFFF (a surrogate
// pair) is no kept byte.
bool holdsKeptBytes(QStringView text);

// The ancestor of path (or path itself) whose display text is shown, cut
// at a "/": what a component of a shown path names, found by the path's own
// bytes rather than by decoding the text. Empty when none shows so.
QByteArray ancestorShownAs(const QByteArray &path, const QString &shown);

// A path (or a name) as text for other programs, where the text stands for
// the file (the clipboard, a pasted path): the path's own text when it is
// UTF-8 without control characters; otherwise shellWord(path). Text that
// names another file (displayText's "\xFF") never leaves the program.
QString textNaming(const QByteArray &path);
// One shell word that a POSIX shell with $'...' quoting (bash, zsh, ksh)
// turns back into exactly these bytes: UTF-8 text with every character but
// letters, digits, "-", "_", "." and "/" behind a backslash; a path that is
// not UTF-8 or holds a control character (which acts even behind a
// backslash) in $'...' with every such byte as \ooo.
QString shellWord(const QByteArray &path);

// A "file://" URI for a local path, every byte outside the unreserved set
// and "/" percent-encoded (text/uri-list, RFC 8089).
QByteArray fileUri(const QByteArray &path);
// The exact path bytes of a "file:" URI ("file:///p", "file://localhost/p",
// "file:/p"); empty for anything else (other schemes, other hosts, a
// relative or NUL-holding path).
QByteArray pathFromFileUri(const QByteArray &uri);
// The exact path bytes a URL names (a dropped or pasted one): its own
// percent-encoded bytes, never its decoded text, which turns a byte that is
// not UTF-8 into U+FFFD and so names another item. Empty when the URL is not
// a local file's.
QByteArray pathFromUrl(const QUrl &url);

// The path that text typed into a field names: "~" and "~/..." start at the
// home folder, text starting with "/" is absolute, anything else is made
// absolute against folderBytes (the panel's folder, exactly). The text is the
// user's own, so it is encoded as the locale's file names are; it is never
// display text. Empty when it names nothing: empty text, a NUL character, or
// relative text with no absolute folder to start from (never the process's
// current folder, which follows whichever panel changed last).
QByteArray pathFromTypedText(const QString &text, const QByteArray &folderBytes);

// A path carried in a notification's object or a record value: bytes as
// they are, text encoded the way the locale's file names are.
QByteArray pathOf(const QVariant &value);

} // namespace pf::fileNames
