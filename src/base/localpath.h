#pragma once
// A path on the local disk as its exact bytes, checked where it is made:
// absolute, no NUL byte (the system would read the path only up to it and
// reach another item), at most PATH_MAX bytes with the terminator. Paths
// read from the user defaults (favourites, pinned folders, saved tabs) are
// made here too: a record that is not a path of this kind is refused with
// a reason, and its length is checked before anything is decoded, so a
// huge record costs no more than its check. Any thread.
#include "base/result.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace pf {

class LocalPath {
public:
    LocalPath() = default; // empty: names nothing

    // The largest path the system takes, in bytes with its terminator.
    static constexpr qsizetype MaxBytes = 4096;

    // The path of these bytes, or why there is none (empty, relative, a NUL
    // byte, too long).
    static Result<LocalPath> fromBytes(const QByteArray &bytes);
    // The path a stored record names: text (the locale's file-name encoding,
    // the form paths were stored in before bytes) or a byte array (the
    // "$bytes" form). A number, a list, a map (a "$bytes" record that was
    // not base64 stays one), an empty record or a path refused by fromBytes
    // is an error saying which.
    static Result<LocalPath> fromStored(const QVariant &record);

    // The record that stores the path: text when its bytes are UTF-8 and
    // encode back as themselves (the form other readers of the file know),
    // else the bytes.
    QVariant toStored() const;

    const QByteArray &bytes() const { return m_bytes; }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    bool operator==(const LocalPath &) const = default;

private:
    explicit LocalPath(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    QByteArray m_bytes;
};

// A short description of a stored value for a log line or a message: its
// kind and at most the first 60 characters of its text, controls and bytes
// that are not UTF-8 shown escaped.
QString describeStoredValue(const QVariant &value);

// The words that name a refused record and why it was refused, for the log
// and for a message: `where` says which record, as the start of a sentence
// ("Item 2 of “PanefluxFavourites”").
QString refusedRecordText(const QString &where, const QVariant &record, const Error &why);

class UserDefaults;

// The paths of the array stored under key, in order, without trailing
// slashes and without repeats. Each record that is no path is left out and
// logged by name (refusedRecordText); `refused`, when given, receives those
// texts.
QList<QByteArray> readStoredPaths(const UserDefaults &defaults, const QString &key, QStringList *refused = nullptr);

} // namespace pf
