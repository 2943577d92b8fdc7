/*
 * Wraps an archive plug-in's file system so that its exceptions stop here. Forwarded calls go
 * through call(), or run() when they return nothing: the stored error is cleared, the plug-in
 * runs, and an exception is turned into a stored text and the fallback value given by the method.
 * lastError() prefers that text to the plug-in's own. The text lasts only until the next forwarded
 * call, even a plain query such as isBusy(), so it has to be read straight after the failure.
 */
#include "guardedfilesystem.h"

#include <QLoggingCategory>
#include <exception>
#include <mutex>

namespace pf {

namespace {
Q_LOGGING_CATEGORY(lcGuarded, "pf.pluginhost")

class GuardedFileSystem final : public KSFileSystemProtocol, public KSMultiFileExtractor, public KSExtractionReport {
public:
    explicit GuardedFileSystem(std::shared_ptr<KSArchivePanefluxPlugin> fs) : m_fs(std::move(fs)) {}

    QString identifier() const override { return call(QString(), [&] { return m_fs->identifier(); }); }
    void setIdentifier(const QString &id) override { run([&] { m_fs->setIdentifier(id); }); }
    QString description() const override { return call(QString(), [&] { return m_fs->description(); }); }
    QString realPathToFileSystem() const override { return call(QString(), [&] { return m_fs->realPathToFileSystem(); }); }
    QString fileSystemIcon() const override { return call(QString(), [&] { return m_fs->fileSystemIcon(); }); }
    bool allowsSharedAccess() const override { return call(false, [&] { return m_fs->allowsSharedAccess(); }); }
    bool shouldHaveMountpoint() const override { return call(false, [&] { return m_fs->shouldHaveMountpoint(); }); }
    void setCurrentDirectory(const QString &p) override { run([&] { m_fs->setCurrentDirectory(p); }); }
    // The fallback is the root, so a caller building paths from it still has an absolute one.
    QString currentDirectory() const override { return call(QStringLiteral("/"), [&] { return m_fs->currentDirectory(); }); }
    std::optional<std::vector<RowRecord>> directoryContentsAtPath(const QString &p) override
    {
        // The fallback is an empty optional, which differs from an optional holding an empty list:
        // the first means no listing, the second a folder without items.
        return call(std::optional<std::vector<RowRecord>>(), [&] { return m_fs->directoryContentsAtPath(p); });
    }
    std::optional<RowRecord> getAttributesForItemAtPath(const QString &p) override
    {
        return call(std::optional<RowRecord>(), [&] { return m_fs->getAttributesForItemAtPath(p); });
    }
    bool isReadablePath(const QString &p) override { return call(false, [&] { return m_fs->isReadablePath(p); }); }
    bool isWritablePath(const QString &p) override { return call(false, [&] { return m_fs->isWritablePath(p); }); }
    bool renamePath(const QString &a, const QString &b) override { return call(false, [&] { return m_fs->renamePath(a, b); }); }
    bool deletePath(const QString &p) override { return call(false, [&] { return m_fs->deletePath(p); }); }
    bool createDirectory(const QString &p) override { return call(false, [&] { return m_fs->createDirectory(p); }); }
    int downloadFileFrom(const QString &p, const QString &local, TransferCounter *c) override
    {
        return call(TransferResult::Failed, [&] { return m_fs->downloadFileFrom(p, local, c); });
    }
    int uploadFileTo(const QString &p, const QString &local, TransferCounter *c) override
    {
        return call(TransferResult::Failed, [&] { return m_fs->uploadFileTo(p, local, c); });
    }
    void resetAbortFlag() override { run([&] { m_fs->resetAbortFlag(); }); }
    void abortAction() override { run([&] { m_fs->abortAction(); }); }
    bool isAborted() const override { return call(false, [&] { return m_fs->isAborted(); }); }
    QString lastError() const override
    {
        {
            // The inner block releases the lock before call() takes the same mutex; std::mutex is
            // not recursive, so holding it across that call would deadlock.
            std::lock_guard lock(m_mutex);
            if (!m_error.isEmpty())
                return m_error;
        }
        return call(QString(), [&] { return m_fs->lastError(); });
    }
    bool isBusy() const override { return call(false, [&] { return m_fs->isBusy(); }); }
    void closeFileSystem() override { run([&] { m_fs->closeFileSystem(); }); }
    bool getFiles(const QStringList &paths, const QString &to) override
    {
        return call(false, [&] { return m_fs->getFiles(paths, to); });
    }
    QList<Failure> failedItems() const override
    {
        return call(QList<Failure>(), [&] {
            // A plug-in need not offer a report, so the cast may give null and the list is then
            // empty. This query clears the stored error too: after getFiles() has thrown, read
            // lastError() before failedItems().
            const auto *report = dynamic_cast<const KSExtractionReport *>(m_fs.get());
            return report ? report->failedItems() : QList<Failure>();
        });
    }

private:
    // T comes from the fallback, so it also fixes the return type: call(false, ...) answers a
    // bool, and what f returns is converted to it.
    template <typename T, typename F>
    T call(T failed, F &&f) const
    {
        try {
            {
                // Held only while the text is cleared, not while the plug-in runs, so a long
                // transfer does not keep abortAction() or isAborted() waiting on the mutex.
                std::lock_guard lock(m_mutex);
                m_error.clear();
            }
            return f();
        } catch (const std::exception &e) {
            fault(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            // Catches thrown values that do not derive from std::exception, which have no what()
            // to quote.
            fault(QStringLiteral("an unknown exception"));
        }
        return failed;
    }
    template <typename F>
    void run(F &&f) const
    {
        // call() needs a value to return, so the lambda adds a dummy 0 that is dropped here.
        call(0, [&] {
            f();
            return 0;
        });
    }
    void fault(const QString &what) const
    {
        qCWarning(lcGuarded).noquote() << "archive plug-in failed:" << what;
        std::lock_guard lock(m_mutex);
        // With what() giving "bad header", lastError() answers "The archive plug-in failed: bad
        // header".
        m_error = QStringLiteral("The archive plug-in failed: %1").arg(what);
    }

    std::shared_ptr<KSArchivePanefluxPlugin> m_fs;
    // Mutable because const queries go through call() as well and must clear or set the error.
    mutable std::mutex m_mutex;
    mutable QString m_error; // guarded by m_mutex
};
} // namespace

// The wrapper holds a share of fs, keeping it alive as long as the wrapper. fs must not be null,
// since the forwarding methods dereference it unchecked.
std::shared_ptr<KSFileSystemProtocol> guardedFileSystem(std::shared_ptr<KSArchivePanefluxPlugin> fs)
{
    return std::make_shared<GuardedFileSystem>(std::move(fs));
}

} // namespace pf
