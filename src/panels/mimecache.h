#pragma once
// MIME type, kind text and icon names by file name, for every row the panels
// build. The MIME database costs microseconds per look-up; a folder of
// 100,000 files has a handful of distinct extensions, so the answers are
// kept per extension. Names whose type the database may tell from more than
// their extension (literal names such as "Makefile", "README*" patterns, no
// extension at all) are looked up by their whole name. Thread-safe; the
// answers live as long as the process.
#include <QString>

namespace pf {

struct MimeInfo {
    QString name;            // "text/plain"
    QString iconName;        // icon-theme name, "text-plain"
    QString genericIconName; // fallback icon-theme name, "text-x-generic"
    QString comment;         // the kind text shown to the user, "plain text document"
};

namespace MimeCache {

// By file name only (no content is read).
const MimeInfo &forFileName(const QString &fileName);
// By MIME type name; the default type's answer when unknown.
const MimeInfo &forMimeName(const QString &mimeName);
const MimeInfo &directory();
// The generic fallback of an icon name seen in an answer (empty when unknown).
QString genericIconFor(const QString &iconName);

} // namespace MimeCache

} // namespace pf
