#pragma once

// The one set of path helpers. A path that names a file is bytes on Linux;
// every helper exists for QByteArray (exact bytes) and for QString (display
// text and the callers that still carry paths as text), with the same answers.
//
// Paths are split on '/' only; nothing is resolved, cleaned or looked up on
// disk. "/" has one answer everywhere: its last component is "/", its parent
// is "/", and removing its trailing slashes leaves "/". Any thread.

#include <QByteArray>
#include <QString>

namespace pf::paths {

// "/a/b//" -> "/a/b"; "/" and "//" -> "/"; "" -> "".
QString withoutTrailingSlashes(const QString &path);
QByteArray withoutTrailingSlashes(const QByteArray &path);

// Exactly one trailing slash: "/a" and "/a//" -> "/a/"; "/" -> "/"; "" -> "".
QString withTrailingSlash(const QString &path);
QByteArray withTrailingSlash(const QByteArray &path);

// The name after the last slash, trailing slashes ignored:
// "/a/b/" -> "b"; "b" -> "b"; "/" -> "/"; "" -> "".
QString lastComponent(const QString &path);
QByteArray lastComponent(const QByteArray &path);

// The path without its last component and without trailing slashes:
// "/a/b/" -> "/a"; "/a" -> "/"; "/" -> "/"; "a/b" -> "a"; "a" -> ""; "" -> "".
QString parent(const QString &path);
QByteArray parent(const QByteArray &path);

// An absolute folder without its trailing slashes; empty for a relative one,
// which names nothing here: the process's current folder follows the panels
// and may be gone or another by now. "/a/" -> "/a"; "a", "." and "" -> "".
QByteArray wholeFolder(const QByteArray &folder);

// The folder and the name with exactly one slash between them:
// ("/a", "b") and ("/a/", "b") -> "/a/b"; ("/", "b") -> "/b"; ("", "b") -> "b".
// The name is taken as it is (it is a name, not a path: see safeJoin for
// names that come from outside).
QString join(const QString &folder, const QString &name);
QByteArray join(const QByteArray &folder, const QByteArray &name);

// "." and ".." resolved and repeated slashes removed, by the text alone
// (no link is followed): "/a/./b/../c/" -> "/a/c"; "/.." -> "/"; "a/.." -> ".".
QString cleanPath(const QString &path);
QByteArray cleanPath(const QByteArray &path);

} // namespace pf::paths
