#pragma once
// The rows a file panel shows and the list that holds them, as the panel
// uses them. Listing and row building happen here; the panel widget only
// asks. (A compact stand-in for the full row objects and list model; it
// keeps their operation names so the panel code reads the same.)
#include "base/posix.h"
#include "rowrecord.h"

#include <QCollator>
#include <QSet>
#include <QString>
#include <memory>
#include <vector>

namespace pf {

class KSFileSystemProtocol;

// One row: its record plus the panel's flags.
class PanelRow {
public:
    explicit PanelRow(RowRecord r = {}) : m_rec(std::move(r)) {}
    RowRecord &dictionary() { return m_rec; }
    const RowRecord &dictionary() const { return m_rec; }

    QString path() const { return m_rec.path; }
    QString name() const { return m_rec.name; }
    QString displayName() const { return m_rec.displayName; }
    QString type() const { return m_rec.type; }
    QString kind() const { return m_rec.kind; }
    quint64 size() const { return m_rec.realSize; }

    bool isSelected() const { return m_selected; }
    void setSelected(bool s) { m_selected = s; }
    void toggleSelected() { m_selected = !m_selected; }
    bool isLevelUp() const { return m_levelUp; }
    void setLevelUp(bool l) { m_levelUp = l; }
    bool expandable() const { return m_expandable; }
    void setExpandable(bool e) { m_expandable = e; }
    // A row of a mounted file system (nothing to reload from disk).
    bool isArchiveItem() const { return m_archive; }
    void setArchiveItem(bool a) { m_archive = a; }

    // Re-reads a local row's values from its item; false when it cannot be read.
    bool reload();

private:
    RowRecord m_rec;
    bool m_selected = false;
    bool m_levelUp = false;
    bool m_expandable = false;
    bool m_archive = false;
};
using RowRef = std::shared_ptr<PanelRow>;

// Row building from what the system or a file system says about an item.
namespace RowBuilder {
// A local row from a listing entry of folder dir; nothing for a hidden item
// unless showHidden.
RowRef rowForEntry(const QString &dir, const posix::DirEntry &e);
// A local row from the item's attributes (pinned folders: no hidden rule).
RowRef rowForPath(const QString &path);
// A row from a file system's listing record, missing values filled in.
RowRef rowFromListingRecord(const RowRecord &r);
// The path of a listed name inside dir ("/" in a name becomes ":").
QString childPath(const QString &dir, const QString &name);
// Whether an item of a listing is shown ("." names only with hidden items).
bool isVisible(const QString &name, bool showHidden);
} // namespace RowBuilder

// The rows of one folder, split into folders and files, sorted and compiled
// into the shown order with the ".." row first.
class PanelList {
public:
    PanelList();

    void changeCurrentPath(const QString &p) { m_currentPath = p; }
    QString currentPath() const { return m_currentPath; }
    bool showsHidden() const { return m_showHidden; }
    void setShowsHidden(bool s) { m_showHidden = s; }
    int sortingMode() const { return m_sortingMode; }
    void setSortingMode(int m) { m_sortingMode = m; }

    void addLine(RowRef r) { m_records.push_back(std::move(r)); }
    void addFolder(RowRef r) { m_folders.push_back(std::move(r)); }
    void addFile(RowRef r) { m_files.push_back(std::move(r)); }
    // Adds a row already placed where the current sort puts it (a refresh
    // adding a few rows to a big list sorts nothing).
    void insertSorted(RowRef r, bool folder);
    void clear();
    bool removeItem(const QString &path);
    // Removes every row whose path is in the set, in one pass.
    int removeItems(const QSet<QString> &paths);

    // flag 1..8: name, size, date, kind, each up and down.
    void sortWithFlag(int flag);
    void compile();

    int count() const { return int(m_records.size()); }
    RowRef recordAtIndex(int i) const
    {
        return i >= 0 && i < count() ? m_records[size_t(i)] : nullptr;
    }
    int indexOfPath(const QString &path) const;
    const std::vector<RowRef> &rec() const { return m_records; }

    // Moves everything out of other (a listing built on another thread).
    void takeRowsFrom(PanelList &other);

private:
    bool lessThan(const PanelRow &a, const PanelRow &b, const QString &key, bool up) const;

    QString m_currentPath;
    std::vector<RowRef> m_records, m_folders, m_files;
    QString m_sortKey = keys::Fdisplayname;
    bool m_sortUp = true;
    int m_sortingMode = 0;
    bool m_showHidden = false;
    QCollator m_collator;
};

} // namespace pf
