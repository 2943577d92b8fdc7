#pragma once
// Path sources: the description of one location for a side's path bar —
// its title, icon, parent and, for the side, its file system and path —
// and the rules by which the bar turns a source into component buttons
// (the chain from the root, the button widths, which components fit and
// which go into the more-items menu). No widgets; the bar is ui/pathbar.
#include "panelservices.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace pf {

class KSPathControlSource;
using PathSourceRef = std::shared_ptr<KSPathControlSource>;

class KSPathControlSource {
public:
    virtual ~KSPathControlSource() = default;
    // The enclosing location, or nothing at a root.
    virtual PathSourceRef getParent() const = 0;
    // The child locations, or nothing.
    virtual std::optional<QList<PathSourceRef>> getChildren() const = 0;
    virtual QString name() const = 0;
    // An icon-theme name for the drop-down menu, empty for none.
    virtual QString icon() const = 0;
    virtual PathSourceRef createFromString(const QString &text) const = 0;
    virtual QString toString() const = 0;
    // 0 when other denotes the same location, non-zero otherwise.
    virtual int compare(const KSPathControlSource &other) const = 0;
    // The path (inside fs when fs is set); a null string for none.
    virtual QString path() const = 0;
    // The mounted file system, nothing for local locations.
    virtual FileSystemRef fs() const = 0;
    // A local location's exact bytes, empty for others: what a chosen
    // component or child is reached by (path() is its text, for showing).
    virtual QByteArray localPath() const { return {}; }
};

// A local folder. A volume root (and "/") has no parent.
class KSFilePathSource final : public KSPathControlSource {
public:
    // A folder named by text: the locale's file-name encoding of it.
    explicit KSFilePathSource(const QString &path);
    // A folder named by its exact bytes; path() is their display text.
    explicit KSFilePathSource(const QByteArray &path);
    PathSourceRef getParent() const override;
    // The folder's items, listed by their bytes, sorted by name.
    std::optional<QList<PathSourceRef>> getChildren() const override;
    QString name() const override;
    QString icon() const override;
    PathSourceRef createFromString(const QString &text) const override;
    QString toString() const override { return m_path; }
    int compare(const KSPathControlSource &other) const override;
    QString path() const override { return m_path; }
    FileSystemRef fs() const override { return nullptr; }
    QByteArray localPath() const override { return m_raw; }

private:
    QByteArray m_raw;
    QString m_path; // m_raw's display text
    mutable QString m_icon; // made on first use
};

// The drives list: one component titled with the computer's name.
class KSDrivesSource final : public KSPathControlSource {
public:
    KSDrivesSource();
    PathSourceRef getParent() const override { return nullptr; }
    std::optional<QList<PathSourceRef>> getChildren() const override { return std::nullopt; }
    QString name() const override { return m_machineName; }
    QString icon() const override { return {}; }
    PathSourceRef createFromString(const QString &) const override;
    QString toString() const override { return m_machineName; }
    int compare(const KSPathControlSource &) const override { return 1; }
    QString path() const override { return {}; }
    FileSystemRef fs() const override { return nullptr; }

    // The computer's name, or "My Computer" when it cannot be found.
    static QString machineName();

private:
    QString m_machineName;
};

// A folder inside a mounted file system. Its root's parent is the local
// folder holding the file system's real path, when that exists on disk.
class KSFileSystemSource final : public KSPathControlSource {
public:
    KSFileSystemSource(const FileSystemRef &fs, const QString &path);
    PathSourceRef getParent() const override;
    std::optional<QList<PathSourceRef>> getChildren() const override { return std::nullopt; }
    QString name() const override;
    QString icon() const override { return QStringLiteral("folder"); }
    PathSourceRef createFromString(const QString &) const override { return nullptr; }
    QString toString() const override { return m_path; }
    int compare(const KSPathControlSource &other) const override;
    QString path() const override { return m_path; }
    FileSystemRef fs() const override { return m_fs; }

    bool locatedInFile() const { return m_locatedInFile; }

private:
    FileSystemRef m_fs;
    QString m_path;
    QString m_pathToFileSystem; // real path, or the description when it has none
    bool m_locatedInFile = false; // decided once, at creation
};

// A plain label (a view tab's title).
class KSStringSource final : public KSPathControlSource {
public:
    explicit KSStringSource(const QString &s) : m_string(s) {}
    PathSourceRef getParent() const override { return nullptr; }
    std::optional<QList<PathSourceRef>> getChildren() const override { return std::nullopt; }
    QString name() const override { return m_string; }
    QString icon() const override { return {}; }
    PathSourceRef createFromString(const QString &) const override { return nullptr; }
    QString toString() const override { return m_string; }
    int compare(const KSPathControlSource &) const override { return 1; }
    QString path() const override { return {}; }
    FileSystemRef fs() const override { return nullptr; }

private:
    QString m_string;
};

namespace PathBarRules {

// s, its parent, that one's parent … ordered from the root to s.
QList<PathSourceRef> chain(const PathSourceRef &s);

// A component button's width for a title of the given width.
int buttonWidth(int titleWidth);
inline constexpr int ButtonHeight = 17;
inline constexpr int MoreButtonWidth = 18;

struct Layout {
    QList<int> visible;    // indices of the shown components, root side first
    QList<int> x;          // their x positions
    QList<int> hidden;     // the others, root first
    bool moreShown = false;
};
// Fits the components from the current one back towards the root. The
// limit is the bar's width - 3, or - 20 while the more-items button was
// already in the bar before this layout.
Layout layout(const QList<int> &widths, int barWidth, bool moreWasShown);

// The more-items menu's order: the hidden component nearest the visible
// part first, the root last.
QList<int> dropDownOrder(const Layout &l);

} // namespace PathBarRules

} // namespace pf
