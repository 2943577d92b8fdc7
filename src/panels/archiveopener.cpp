#include "archiveopener.h"

#include <QCoreApplication>
#include <QPointer>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace pf {

struct ArchiveOpener::Job {
    QString path;
    Open open;
    QPointer<ArchiveOpener> owner;
    std::mutex mutex;
    std::condition_variable cond;
    bool finished = false; // guarded by mutex
    FileSystemRef result;  // written by the worker before finished, then read by the owner
    bool delivered = false; // owner's thread only
};

ArchiveOpener::ArchiveOpener(QObject *parent) : QObject(parent) {}

ArchiveOpener::~ArchiveOpener()
{
    cancel();
}

QString ArchiveOpener::path() const
{
    return m_job ? m_job->path : QString();
}

void ArchiveOpener::open(const QString &path, Open fn)
{
    auto job = std::make_shared<Job>();
    job->path = path;
    job->open = std::move(fn);
    job->owner = this;
    m_job = job;
    std::thread([job = std::move(job)]() mutable {
        FileSystemRef fs;
        try {
            fs = job->open();
        } catch (...) {
            fs.reset(); // an opener that throws opened nothing
        }
        {
            std::lock_guard<std::mutex> l(job->mutex);
            job->result = std::move(fs);
            job->finished = true;
        }
        job->cond.notify_all();
        std::weak_ptr<Job> weak = job;
        job.reset();
        // The owner still holds the job while it wants the result; a job
        // dropped meanwhile goes here, with the file system it opened.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [weak] {
            if (std::shared_ptr<Job> j = weak.lock())
                if (ArchiveOpener *owner = j->owner.data())
                    owner->deliver(j);
        });
    }).detach();
}

void ArchiveOpener::cancel()
{
    m_job.reset();
}

bool ArchiveOpener::waitForResult(int ms)
{
    std::shared_ptr<Job> job = m_job;
    if (!job)
        return true;
    {
        std::unique_lock<std::mutex> l(job->mutex);
        if (!job->cond.wait_for(l, std::chrono::milliseconds(ms), [&] { return job->finished; }))
            return false;
    }
    deliver(job);
    return !m_job;
}

void ArchiveOpener::deliver(const std::shared_ptr<Job> &job)
{
    if (job != m_job || job->delivered)
        return; // replaced or cancelled meanwhile
    job->delivered = true;
    m_job.reset();
    FileSystemRef fs;
    {
        std::lock_guard<std::mutex> l(job->mutex);
        fs = std::move(job->result);
    }
    Q_EMIT opened(job->path, std::move(fs));
}

} // namespace pf
