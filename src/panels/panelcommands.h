#pragma once
// The work behind a panel's own commands that needs no widget: new file and
// new folder under a free name, the compare-directories index, and the
// server toolbar item's identifier.
#include "base/result.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace pf {

namespace PanelCommands {

// "Untitled file" / "Untitled Folder" in folder, then the same name with
// 1, 2 … appended (no blank) for the n-th try.
// The folder is its exact bytes; the name is added as UTF-8.
QByteArray newItemName(const QByteArray &folder, bool isFile, int attempt);
// The first such name nothing exists at (a look only: use createNewItem
// to take a name).
QByteArray findSuitableName(const QByteArray &folder, bool isFile);

// Creates an empty file (never following or replacing anything: O_EXCL) or
// a folder under the first free name, moving on to the next name whenever
// another process took one first. Answers the new item's path.
Result<QByteArray> createNewItem(const QByteArray &folder, bool isFile);

// A server toolbar item's identifier: a share name, "::" and a path inside
// the share starting with "/".
struct ServerItem {
    QString share;
    QString rest; // from the "/" after "::"
};
std::optional<ServerItem> parseServerItem(const QString &identifier);
// The folder shown: the mount point, followed by rest when rest is longer
// than "/".
QString serverItemFolder(const QString &mountPoint, const QString &rest);

} // namespace PanelCommands

// An index of (name, date, size) entries, each remembering the row it came
// from, over 29989 buckets chosen from the name's bytes. Names are compared
// exactly (file names are case-sensitive here); a name or date missing on
// the searched side counts as equal to anything in its bucket, so the ".."
// rows of two panels (no name, no date) match each other.
class CompareDirsHash {
public:
    static constexpr quint32 kBuckets = 29989;
    CompareDirsHash();

    void add(const std::optional<QString> &name, const std::optional<QDateTime> &date, quint64 size, int position);
    // The position of the equal entry added last, or -1.
    int containsName(const std::optional<QString> &name, const std::optional<QDateTime> &date, quint64 size) const;

    static quint32 bucketOf(const QString &name);

private:
    struct Entry {
        std::optional<QString> name;
        std::optional<QDateTime> date;
        quint64 size;
        int position;
        int next; // index into m_entries, -1 ends the list
    };
    std::vector<int> m_heads; // bucket -> first entry, -1 for none
    std::vector<Entry> m_entries;
};

// One row of a panel as compare directories sees it; `row` is the row the
// entry is shown at (its place in the view, which may differ from its
// place in the list model when folders are expanded).
struct CompareEntry {
    std::optional<QString> name;
    std::optional<QDateTime> date;
    quint64 size = 0;
    int row = 0;
};
struct CompareResult {
    QList<int> unmatchedA; // rows of a with no equal entry in b, ascending
    QList<int> unmatchedB;
};
CompareResult compareDirectories(const QList<CompareEntry> &a, const QList<CompareEntry> &b);

} // namespace pf
