#pragma once
// The row object of a file panel: a row record plus its place in the
// outline (parent, children listed on demand), its marks (selected,
// expanded, level-up) and its icon and thumbnail state.
//
// Threads: rows are built, changed and destroyed on the main thread. Icon
// and thumbnail loaders never touch a row: they work from a snapshot (path,
// type) and hand their results to the main thread, which applies them with
// applyIconData / applyPreview (see iconloader.h).
//
// Rows do not observe notifications one by one: the list model that holds
// a row finds it by path when "PanefluxUpdatedLocation" or
// "PanefluxReloadItem" arrives and calls UpdateChildren / ReloadItem.
#include "rowrecord.h"

#include <QImage>
#include <QVariant>
#include <memory>
#include <vector>

namespace pf {

class FSItem;
class filesSource;
class KSFileSystemProtocol;
using FSItemPtr = std::shared_ptr<FSItem>;

// What a row needs of the panel that asked for its children. The panel owns
// its host through a shared_ptr; rows keep a weak reference, so a panel that
// goes away is simply forgotten.
class ChildListHost {
public:
    virtual ~ChildListHost() = default;
    virtual int sortFlag() const = 0;
    // The file system shown by the panel (rows of mounted file systems list
    // their children through it).
    virtual KSFileSystemProtocol *currentFileSystem() const { return nullptr; }
    virtual std::shared_ptr<KSFileSystemProtocol> currentFileSystemRef() const { return nullptr; }
    // Around a change of child rows that resets the view: the panel keeps
    // its selection.
    virtual void rememberSelection() {}
    virtual void restoreSelection() {}
    // The folder of an expanded row changed: its children are listed again
    // and diffed (the panel's item model does it; without a panel the row
    // refreshes itself). A collapsed row's children are dropped instead.
    virtual void refreshChildren(FSItem *row);
    virtual void dropChildren(FSItem *row);
    // The children of row were listed afresh or changed; the view updates.
    virtual void childrenChanged(FSItem *row) { Q_UNUSED(row); }
};

// Results of an icon load, made on any thread, applied on the main thread.
struct IconData {
    QString icon;       // icon-theme name
    quint8 colorKey = 0; // label byte
};

class FSItem {
public:
    FSItem();
    virtual ~FSItem();
    FSItem(const FSItem &) = delete;
    FSItem &operator=(const FSItem &) = delete;

    // ---- Record ----
    RowRecord &dictionary() { return m_rec; }
    const RowRecord &dictionary() const { return m_rec; }
    QVariant objectForKey(const QString &key) const { return m_rec.value(key); }
    // "Fdate" also sets "Fdisplaydate".
    void setObject(const QVariant &value, const QString &key) { m_rec.setValue(key, value); }

    QString name() const { return m_rec.name; }
    QString displayName() const { return m_rec.displayName(); }
    // "Fpath" as its exact bytes (a mounted file system's: the bytes its
    // path text stands for).
    QByteArray rawPath() const { return m_rec.rawPath(); }
    // "Fpath" as text to show; never a path to act on.
    QString pathText() const { return m_rec.pathText(); }
    // A mounted file system's own path text for the row.
    QString fsPath() const { return m_rec.fsPath(); }
    quint64 size() const { return m_rec.realSize; }
    QString type() const { return m_rec.type; }
    QString kind() const { return m_rec.kind; }
    bool isFolderType() const;

    QVariant identifier() const;
    void setIdentifier(const QVariant &identifier);
    // Thumbnail options (kept for callers that pass their own).
    QVariantMap options() const;
    void setOptions(const QVariantMap &options);

    // Any two rows compare as the same (sorting goes through the list model).
    int compare(const FSItem &) const { return 0; }

    // ---- Outline ----
    FSItem *parent() const;
    void setParent(FSItem *parent);
    // Position among the compiled rows of the list model that holds it.
    int row() const { return m_row; }
    void setRow(int row) { m_row = row; }

    // The list model of the children, made on first expansion (nothing before).
    filesSource *dataSource() const;
    bool hasChildList() const;
    // Forgets the children; they are listed afresh on the next expansion.
    void dropChildList();
    // Takes the children listed elsewhere (sorted by sortFlag) as the row's
    // child list and compiles them.
    void setChildList(std::unique_ptr<filesSource> children, int sortFlag, const std::shared_ptr<ChildListHost> &table);
    // Whether the row's children are listed through the panel's file system.
    virtual bool listsThroughFileSystem() const { return false; }

    // Sets the flag; a local folder row also starts watching its folder when
    // expanded and stops when collapsed.
    virtual void setExpanded(bool expanded);
    bool isExpanded() const { return m_flags & Expanded; }
    void setExpandable(bool v) { setFlag(Expandable, v); }
    bool expandable() const { return m_flags & Expandable; }
    bool isLevelUp() const { return m_flags & LevelUp; }
    void setLevelUp(bool v) { setFlag(LevelUp, v); }
    void toggleSelected() { setFlag(Selected, !isSelected()); }
    void setSelected(bool v) { setFlag(Selected, v); }
    bool isSelected() const { return m_flags & Selected; }

    // Sorts a list model by a sort flag: 1/2 name up/down, 3/4 size, 5/6
    // date, 7/8 kind; any other flag sorts nothing.
    static void sortWithFlag(int flag, filesSource *dataSource);

    // The child rows for a panel: listed on first use, sorted again when the
    // panel's sort flag or the model's sorting mode changed since.
    const std::vector<FSItemPtr> &childrenForTable(const std::shared_ptr<ChildListHost> &table);
    FSItem *childAtIndex(int index, const std::shared_ptr<ChildListHost> &table);
    int numberOfChildrenForTable(const std::shared_ptr<ChildListHost> &table);

    // "PanefluxUpdatedLocation" for this row's path: an expanded row
    // refreshes its children, a collapsed one forgets them.
    virtual void UpdateChildren(const QByteArray &path);
    // "PanefluxReloadItem" for this row's path.
    void ReloadItem(const QByteArray &path);
    // Refreshes the child list against a fresh listing (main thread).
    void _updateChildren();

    // ---- Icons and thumbnails ----
    // Mode 0: icon and label read now; mode 1: thumbnail made now. Main
    // thread, or a thread that owns the row alone.
    virtual void reloadIcon(int mode = 0);
    virtual bool isIconLoaded() const { return m_flags & IconLoaded; }
    bool isPreviewLoaded() const { return m_flags & PreviewLoaded; }
    void setIconLoaded(bool v) { setFlag(IconLoaded, v); }
    void setPreviewLoaded(bool v) { setFlag(PreviewLoaded, v); }
    // YES: the panel's icon loader loads the icon later.
    virtual bool containsLazyIcon() const { return !isIconLoaded() && !isLevelUp(); }

    // Loads what reloadIcon(0) would set, for the given path; any thread.
    static IconData loadIconData(const QByteArray &path);
    void applyIconData(const IconData &data);
    // Stores a thumbnail (may be null: nothing came) and marks it loaded.
    void applyPreview(const QImage &thumbnail);

    // ---- Reloading ----
    // Reads the row's values from the item again; nothing when it cannot be read.
    virtual void reload();
    // Stores the new path and reloads; the item itself is renamed by the caller.
    void rename(const QByteArray &newPath);

    // Drops the thumbnail and the child list (the row is leaving its list).
    void resignObservers();
    // Whether the row may be freed on any thread: it has no child list, no
    // folder watch, no file system and no values of other subsystems.
    bool freesOnAnyThread() const
    {
        return !m_more && !(m_flags & Watching) && !m_rec.fs && !m_rec.hasOtherValues();
    }
    // Asks for what freesOnAnyThread reads, ahead of a pass over many rows.
    void prefetchForRelease() const
    {
        __builtin_prefetch(&m_rec.fs);
        __builtin_prefetch(&m_flags);
    }

protected:
    enum Flag : quint16 {
        Expandable = 1 << 0,
        Expanded = 1 << 1,
        Selected = 1 << 2,
        IconLoaded = 1 << 3,
        PreviewLoaded = 1 << 4,
        LevelUp = 1 << 5,
        Watching = 1 << 6, // the folder was given to the directory watcher
    };
    void setFlag(Flag f, bool v) { m_flags = v ? quint16(m_flags | f) : quint16(m_flags & ~f); }
    // Fills a freshly made child list model.
    virtual void listChildren(filesSource &model, const std::shared_ptr<ChildListHost> &table);

    struct More;
    More &more();

    RowRecord m_rec;
    std::unique_ptr<More> m_more; // rarely used state (also the parent: top-level rows have none)
    int m_row = -1;
    quint16 m_flags = 0;
};

// A row inside a mounted file system: its icon comes with the listing, it
// never reloads from disk and it lists its children through the panel's
// file system.
class FSArchiveItem : public FSItem {
public:
    FSArchiveItem();
    bool isIconLoaded() const override { return true; }
    bool containsLazyIcon() const override { return false; }
    void reload() override {}
    void reloadIcon(int) override {}
    void setExpanded(bool expanded) override { setFlag(Expanded, expanded); }
    void UpdateChildren(const QByteArray &) override {}
    bool listsThroughFileSystem() const override { return true; }

protected:
    void listChildren(filesSource &model, const std::shared_ptr<ChildListHost> &table) override;
};

// The ".." row: never given an icon or thumbnail by the loaders, never reloaded.
class FSUpItem : public FSItem {
public:
    FSUpItem();
    void reloadIcon(int) override {}
    bool containsLazyIcon() const override { return false; }
    void reload() override {}
    void UpdateChildren(const QByteArray &) override {}
};

} // namespace pf
