#pragma once
// A small, bounded reader of XML property lists, enough for syntax
// definitions: dict, array, string, integer, real, true and false. Anything
// else (data, date, unknown elements, entity declarations, nesting deeper
// than kMaxDepth, a file above kMaxBytes) is an error: the file "does not
// read as a dictionary". No widgets; any thread.
#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace hilitor {

inline constexpr qint64 kMaxPlistBytes = 4 * 1024 * 1024;
inline constexpr int kMaxPlistDepth = 32;

struct PlistResult {
    QVariantMap dictionary;
    QString error; // empty when the bytes read as a dictionary
    bool ok() const { return error.isEmpty(); }
};

// The top-level dictionary of the property list in the bytes.
PlistResult readPlistDictionary(const QByteArray &bytes);
// The same for a file (a regular file of at most kMaxPlistBytes).
PlistResult readPlistFile(const QByteArray &path);
// A text path, as the locale encodes file names.
PlistResult readPlistFile(const QString &path);

} // namespace hilitor
