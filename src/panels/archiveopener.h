#pragma once
// Opens an archive for a panel on a worker thread: reading a zip's central
// directory or scanning a tar can take a while, and the window keeps
// handling events meanwhile. Each open carries a generation number; a new
// open or cancel() drops the result of the one before, and a file system
// opened for nobody is released on the worker.
//
// Threads: every method is called on the owner's (main) thread; the open
// function runs on the worker.
#include "ksfilesystemprotocol.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace pf {

using FileSystemRef = std::shared_ptr<KSFileSystemProtocol>;

class ArchiveOpener : public QObject {
    Q_OBJECT
public:
    // Opens the file (runs on the worker); nothing when it cannot be opened.
    using Open = std::function<FileSystemRef()>;

    explicit ArchiveOpener(QObject *parent = nullptr);
    ~ArchiveOpener() override;

    // Starts opening path; an open still running is dropped.
    void open(const QString &path, Open fn);
    void cancel();
    bool isBusy() const { return bool(m_job); }
    QString path() const; // the archive being opened

    // Waits up to ms milliseconds for the running open and delivers its
    // result now when it came. True when nothing runs any longer.
    bool waitForResult(int ms);

Q_SIGNALS:
    // The archive at path was opened (fs), or could not be (no fs).
    void opened(const QString &path, pf::FileSystemRef fs);

private:
    struct Job;
    void deliver(const std::shared_ptr<Job> &job);
    std::shared_ptr<Job> m_job; // the open whose result is wanted
};

} // namespace pf
