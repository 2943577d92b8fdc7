#pragma once
// A RAR archive as a read-only file system a panel browses. Opening walks
// the archive's block headers once and builds the item tree; the archive is
// not held open afterwards. Every extraction runs bsdtar (RarTool): the
// whole archive into a folder, chosen items of one folder into a folder, or
// one item into the local file a copy made for it. Items land under their
// stored names' bytes (rows show them decoded), each checked against its
// size and CRC; the
// tool's failure is the extraction's failure, with its message in
// lastError, and a failed item leaves no file under its name.
//
// Threads: opening and listing on the main thread; the tree is read-only
// afterwards, so extractions on an operation's worker need no lock;
// abortAction may come from the main thread while a tool runs.
#include "base/guarded.h"
#include "paneflux/plugininterfaces.h"
#include "rartool.h"
#include "rartree.h"

#include <QDateTime>
#include <memory>
#include <mutex>

namespace pf::extricor {

class KSRarArchive final : public KSArchivePanefluxPlugin, public KSExtractionReport {
public:
    // initWithArchiveAtPath: the archive, or why it cannot be browsed.
    static Result<std::shared_ptr<KSRarArchive>> open(const QString &path);
    // Plain init: no tree, for whole-archive work.
    KSRarArchive();
    ~KSRarArchive() override;

    QString identifier() const override { return QStringLiteral("RAR"); }
    void setIdentifier(const QString &) override {}
    QString description() const override { return QStringLiteral("RAR archive"); }
    QString realPathToFileSystem() const override { return m_pathToArchive; }
    QString fileSystemIcon() const override { return QString(); }
    bool allowsSharedAccess() const override { return true; }
    bool shouldHaveMountpoint() const override { return false; }
    void setCurrentDirectory(const QString &path) override { m_currentDirectory.set(path); }
    QString currentDirectory() const override { return m_currentDirectory.get(); }
    std::optional<std::vector<RowRecord>> directoryContentsAtPath(const QString &path) override;
    std::optional<RowRecord> getAttributesForItemAtPath(const QString &path) override;
    bool isReadablePath(const QString &) override { return true; }
    bool isWritablePath(const QString &) override { return false; }
    bool renamePath(const QString &, const QString &) override { return false; }
    bool deletePath(const QString &) override { return false; }
    bool createDirectory(const QString &) override { return false; }
    // One item into the local file the copy made for it (its exact path,
    // whatever the item's stored name); the item's size goes to the counter
    // as it arrives. 0, or -1 with lastError.
    int downloadFileFrom(const QString &path, const QString &local, TransferCounter *callBack) override;
    // The archive is read only: nothing is written into it.
    int uploadFileTo(const QString &, const QString &, TransferCounter *) override
    {
        setLastError(QStringLiteral("Operation not supported"));
        return TransferResult::Failed;
    }
    void resetAbortFlag() override { m_tool.reset(); }
    void abortAction() override { m_tool.abort(); }
    bool isAborted() const override { return m_tool.isAborted(); }
    QString lastError() const override { return m_lastError.get(); }
    bool isBusy() const override { return false; }
    void closeFileSystem() override;
    // Refused: RAR archives are not created here (the plug-in's class shows
    // the alert).
    void addFiles(const QStringList &, const QString &) override {}
    // Chosen items (of one folder, as a panel selection is) into a folder.
    bool getFiles(const QStringList &paths, const QString &toLocation) override;
    // The items the last getFiles could not copy, with why.
    QList<Failure> failedItems() const override { return m_failedItems.get(); }

    // The same with the error.
    Result<void> extractItems(const QStringList &paths, const QByteArray &destination);
    Result<void> extractItem(const QString &path, const QByteArray &local, TransferCounter *counter);
    // The whole archive into a folder; tick as for RarTool::run. Every file
    // the tool wrote is then checked against the item's size and CRC: a
    // damaged item fails the whole run, naming it.
    Result<void> decompressArchive(const QByteArray &archive, const QByteArray &destination,
                                   const std::function<void()> &tick = {});

    const RarTree *tree() const { return m_tree.get(); }
    // The items of an archive as bsdtar lists them (a RAR 5 archive); no
    // CRC is known for them.
    static Result<std::vector<RarItem>> listWithTool(RarTool &tool, const QByteArray &archive);

private:
    Result<void> checkUnpacked(const QByteArray &archive, const QByteArray &destination);
    struct Target;
    // The targets' items in one stream of the tool (see the .cpp); the
    // run's own failure (ECANCELED after a stop), each target's in it.
    Result<void> stream(std::vector<Target *> &targets, TransferCounter *counter);
    Result<void> streamRun(Target *const *begin, Target *const *end, TransferCounter *counter);
    bool openTarget(Target &t);
    // What the rows of one listing share: the icons of the extensions met
    // (the last one at `last`), and the bytes of the folder part of the
    // last path.
    struct ListingCache {
        static constexpr size_t MaxIcons = 64;
        std::vector<std::pair<QString, QString>> icons; // extension, icon
        size_t last = 0;
        QString folderText;
        QByteArray folderBytes;
    };
    RowRecord rowFor(int node, bool forListing, ListingCache *cache = nullptr) const;
    void setLastError(const QString &text) { m_lastError.set(text); }

    QString m_pathToArchive;
    std::unique_ptr<RarTree> m_tree;
    QDateTime m_opened; // the date of items that store none (implied folders)
    RarTool m_tool;
    Guarded<QString> m_currentDirectory{QStringLiteral("/")};
    Guarded<QString> m_lastError{QStringLiteral("Error")};
    Guarded<QList<Failure>> m_failedItems;
};

} // namespace pf::extricor
