#pragma once
// File and volume services of the file manager: label colours and comments
// (extended attributes), volume tests, ejecting and mounting through GIO, a
// free file name and the recursive size. Stateless; thread notes per call.
// Every path is the item's exact bytes.
#include "base/result.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

namespace pf {

// Extended attributes holding a label number ("0".."7" as text) and a
// comment (UTF-8).
inline constexpr const char *kLabelAttribute = "user.paneflux.label";
inline constexpr const char *kCommentAttribute = "user.xdg.comment";
// Longest comment accepted, in characters.
inline constexpr int kMaxCommentLength = 200;

// ---- Label colour ---------------------------------------------------------
// The label byte: bits 1..3 hold the label number 0..7. An item with label
// n answers (n × 2) + 1, as the Get Info panel writes it; 0 when it has none
// (also on file systems without user attributes); a negative errno when the
// item cannot be reached.
int colorOfPath(const QByteArray &path);
// Stores the label number in bits 1..3 of value (0 removes the label).
Result<void> setColor(int value, const QByteArray &path);

// ---- Comments -------------------------------------------------------------
// Empty when the item has none or it cannot be read.
QString getFinderCommentForPath(const QByteArray &path);
// Refused (code 1) above kMaxCommentLength characters, and when the item
// cannot be both read and written. An empty comment removes it.
Result<void> setFinderCommentForPath(const QByteArray &path, const QString &comment);

// ---- Aliases and packages: none on Linux -----------------------------------
inline bool isAliasedFolder(const QByteArray &) { return false; }
inline bool isPathPackage(const QByteArray &) { return false; }

// ---- Volumes (GIO) ---------------------------------------------------------
// True when the volume holding the path is a user-visible mount other than
// "/" that can be ejected or unmounted.
bool isEjectable(const QByteArray &path);
// True when the volume holding the path was mounted from a server (a GIO
// mount whose root is not a local file).
bool isServerVolume(const QByteArray &path);
// The server URL of that volume's mount (never with a password); empty for
// local volumes.
QString nameOfServerAtPath(const QByteArray &path);

// The local path (the mount's FUSE path) at which a mounted server URL's
// location is reached; empty when it is not mounted or has no local path.
// Main thread.
QByteArray localPathForURL(const QString &url);

// Blocking: mounts the server volume named by the URL (no credentials
// beyond what the URL holds), giving up after timeoutMs. Call it on a
// worker thread.
Result<void> mountURL(const QString &url, int timeoutMs = 60000);
// Runs mountURL on a new thread; done (optional) gets the result on the main thread.
void mountURLAsync(const QString &url, std::function<void(Result<void>)> done = {});

// Blocking: unmounts a server volume, ejects any other volume (or unmounts
// it when it cannot be ejected). When the process's current folder lies on
// it, the current folder becomes "/" first. Call it on a worker thread.
Result<void> asyncEjectPath(const QByteArray &volumePath);
// Runs asyncEjectPath on a new thread; done (optional) gets the result on
// the main thread.
void asyncEjectVolumeAtPath(const QByteArray &volumePath, std::function<void(Result<void>)> done = {});

// ---- Names and sizes -------------------------------------------------------
// The first free path folder/name, folder/"name 1.ext", folder/"name 2.ext" …
QByteArray findSuitableName(const QByteArray &name, const QByteArray &folder);
// Adds the size of the item and of every file below it (links are not
// followed) to *size; before each entry of a folder reads *cancel and stops
// at once when it is set. Any thread.
void RecursiveTraverse(const QByteArray &path, quint64 *size, const std::atomic<int> *cancel);

} // namespace pf
