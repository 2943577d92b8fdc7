#pragma once
// The list model of one panel, and of every expanded row in outline mode:
// the rows of one folder split into folders and files, each part sorted,
// compiled into the row array the panel shows with the ".." row first. It
// holds the hidden-item rules and small services on paths.
//
// Main thread only. The Qt item model a view sits on is PanelModel
// (panelmodel.h), which reads the compiled rows from here.
#include "fsitem.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QMimeData;

namespace pf {

class filesSource : public QObject {
    Q_OBJECT
public:
    // Sorting modes ("PanefluxSortingMode").
    enum SortingMode { FoldersFirstByName = 0, FoldersFirstByKey = 1, Mixed = 2 };

    // Reads "PanefluxSortingMode" and "PanefluxVisualisationMode" and
    // observes their change notifications, and the two row notifications.
    explicit filesSource(QObject *parent = nullptr);
    ~filesSource() override;

    // Fills the hidden list from "/.hidden"; call before use.
    void start();

    int sortingMode() const { return m_sortingMode; }
    void setSortingMode(int mode);
    // YES while hidden items are shown.
    void setVisu(bool showHidden);
    bool showsHidden() const { return m_ignoreHiddens; }
    // While hidden items are shown, names keep hidden extensions (none on Linux).
    bool shouldDisplayExtension() const { return m_ignoreHiddens; }

    // ---- Adding and removing ----
    // Appends straight to the compiled rows (the ".." row).
    void addLine(FSItemPtr row);
    void addFolder(FSItemPtr row);
    void addFile(FSItemPtr row);
    // Builds a link row for the symbolic link at path and adds it.
    bool addLink(const QByteArray &path);
    void clear();
    // Waits until rows a list let go of are freed (benchmarks and tests).
    static void waitForReleasedRows();
    // Removes the row whose "Fpath" is exactly path (from the compiled rows,
    // files and folders); YES when one was removed.
    bool removeItem(const QByteArray &path);
    // The same for many paths in one pass; answers how many rows went.
    int removeItems(const QSet<QByteArray> &paths);

    // Moves the folders and files of a listing built elsewhere (a copy
    // filled on a worker thread) into this model, with its sort key and
    // direction; compile() then shows them.
    // Answers true when the rows came compiled (compileListing with as many
    // leading rows as this list keeps) and compile() is not needed.
    bool takeRows(filesSource &other);
    // Adds a row where the last sort puts it, so a refresh that adds a few
    // rows to a big folder sorts nothing again. Without a sort yet, and in
    // the mixed mode (compiling sorts), the row is appended. Answers the
    // index the row will have among the compiled rows after compile(), or
    // -1 when that is not known before compiling (mixed mode). The
    // compiled rows are not touched.
    int insertSorted(FSItemPtr row);
    // Adds many rows where the last sort puts them, in one pass over the
    // list (as many insertSorted calls would, without moving the list's
    // rows once per new row). The compiled rows are not touched.
    void insertSortedRows(std::vector<FSItemPtr> rows);
    // Puts a row that insertSorted placed at `index` among the compiled rows
    // as well, and renumbers the rows after it: the cheap form of compile()
    // for one row (not in the mixed mode).
    void insertCompiled(int index, FSItemPtr row, FSItem *parent);

    // ---- Sorting and compiling ----
    void sortUp(const QString &key);
    void sortDown(const QString &key);
    // Rebuilds the compiled rows (keeping a leading ".." row) and gives
    // every row its parent (nothing for a panel's top level) and position.
    void compile(FSItem *parent);
    // Compiles a fresh listing's rows, without a leading row, numbered from
    // firstRow: the listing's worker does it, so the list that takes the
    // rows with firstRow leading rows of its own compiles nothing.
    // eachRow, when given, sees every row in the same pass.
    void compileListing(int firstRow, const std::function<void(const FSItemPtr &)> &eachRow = {});
    // The compiled rows kept before a listing's: 1 for a leading "..", else 0.
    int leadingRows() const;
    int sortDirection() const { return m_sortDirection; }
    QString sortKey() const { return m_sortKey; }

    // ---- Reading ----
    const std::vector<FSItemPtr> &rec() const { return m_records; }
    const std::vector<FSItemPtr> &folders() const { return m_folders; }
    const std::vector<FSItemPtr> &files() const { return m_files; }
    int count() const { return int(m_records.size()); }
    FSItem *recordAtIndex(int index) const;
    FSItemPtr itemAtIndex(int index) const;
    QByteArray pathAtIndex(int index) const;
    // Index of the first compiled row whose "Fpath" is exactly path; -1 when
    // none or path is empty.
    int indexOfPath(const QByteArray &path) const;
    // Any row held (compiled or not) whose "Fpath" is exactly path.
    FSItem *itemForPath(const QByteArray &path) const;
    // The folder shown, as its exact bytes (a mounted file system's path:
    // its UTF-8).
    QByteArray currentPath() const { return m_currentPath; }
    void changeCurrentPath(const QByteArray &path) { m_currentPath = path; }

    // ---- Hidden items ----
    // 1: shown; 0: hidden; negative: the item cannot be reached (an errno).
    int isVisible(const QByteArray &path, const QByteArray &root) const;
    // The same for an entry just listed in root (known to exist); path is
    // read only when root is "/".
    int isVisibleListed(QByteArrayView name, QByteArrayView path, QByteArrayView root) const;
    QStringList hiddenList() const { return m_hidden; }
    // Tests read another file than "/.hidden".
    static void setRootHiddenFileForTesting(const QString &file);

    // ---- Drag data ----
    // The drag data of rows (".." rows are left out), or nothing when no
    // path is left. panelMode: 0 local folder, 1 drives list, 4 mounted file
    // system (promised files). With exactly one selected row the first
    // path's server form is added and "PanefluxAddToolbaritem" posted.
    QMimeData *writeItems(const std::vector<FSItem *> &rows, int panelMode, bool oneRowSelected) const;

    // ---- Path services ----
    static quint64 SizeForPath(const QByteArray &path);
    static bool isOnSameVolume(const QByteArray &first, const QByteArray &second);
    static QString getIconForPath(const QByteArray &path, int *color);
    void getMountedVolumes();
    QList<QByteArray> volumes() const { return m_volumes; }
    // The target of the symbolic link at linkPath, resolved against the
    // link's own folder; empty when it cannot be read.
    static QByteArray resolveLink(const QByteArray &linkPath);

    // A model holding the same rows (a row's copy is the row itself), the
    // hidden list, current path and show-hidden flag; it observes nothing
    // and has sorting mode 0.
    std::unique_ptr<filesSource> copy() const;
    // The same without any row: the rules a listing on a worker applies.
    std::unique_ptr<filesSource> copyRules() const;

    // What the item model's flags need of a compiled row, kept side by side
    // at compile time so a view can ask every row of a big folder without
    // reaching into each one. Any change of the rows drops them until the
    // next compile; then, and for a row not at index, the answer is NoRowBits.
    enum RowBits : quint8 { RowExpandable = 1, RowLevelUp = 2, RowAcceptsDrop = 4, NoRowBits = 0x80 };
    static quint8 rowBitsOf(const FSItem &row);
    quint8 rowBits(int index, const FSItem *row) const
    {
        return index >= 0 && size_t(index) < m_rowBits.size() && m_records[size_t(index)].get() == row
                   ? m_rowBits[size_t(index)]
                   : quint8(NoRowBits);
    }
    // A compiled row's values changed: its bits are read again.
    void rowChanged(const FSItem &row)
    {
        const int i = row.row();
        if (rowBits(i, &row) != NoRowBits)
            m_rowBits[size_t(i)] = rowBitsOf(row);
    }

private:
    struct NoObservers {};
    filesSource(NoObservers, QObject *parent);
    void sortRows(std::vector<FSItemPtr> &rows, const QString &key, bool ascending) const;
    void invalidateIndex()
    {
        m_indexValid = false;
        m_rowBits.clear();
        m_compiledFrom = -1;
    }
    void compileRows(FSItem *parent, FSItemPtr first, int firstRow,
                     const std::function<void(const FSItemPtr &)> &eachRow = {});
    void onUpdatedLocation(const QByteArray &path);
    void onReloadItem(const QByteArray &path);
    // The row a notice names: through the index while it holds, else by a
    // look at the rows (holdingChildren: only rows holding their
    // children's list).
    FSItem *rowForNotice(const QByteArray &path, bool holdingChildren) const;

    int m_sortingMode = 0;
    int m_sortDirection = 0;      // 1 up, 2 down, 0 before the first sort
    QString m_sortKey;
    bool m_ignoreHiddens = false; // YES while hidden items are shown
    std::vector<FSItemPtr> m_records; // compiled rows
    std::vector<FSItemPtr> m_folders;
    std::vector<FSItemPtr> m_files;
    std::vector<quint8> m_rowBits; // per compiled row, see RowBits
    int m_compiledFrom = -1;       // compileListing's firstRow, until the rows change
    QStringList m_hidden;
    QSet<QByteArray> m_hiddenSet; // the same, as bytes
    QByteArray m_currentPath;
    QList<QByteArray> m_volumes;
    // Rows by exact path, built on first look-up and dropped when rows come or go.
    mutable QHash<QByteArray, FSItem *> m_pathIndex;
    mutable bool m_indexValid = false;
};

} // namespace pf
