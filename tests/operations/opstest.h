#pragma once
// Shared by the operation tests: a scripted operation window that records
// what it was told and answers prompts from a script, a recording panel,
// and small fixture helpers.
#include "pftest.h"

#include "base/notificationcenter.h"
#include "base/instancerecords.h"
#include "base/privatedir.h"
#include "base/temporaries.h"
#include "operations/dynamicoperation.h"
#include "operations/operationview.h"
#include "panels/panelinterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace optest {

// Answers prompts in order from `answers`; when they run out, answers 2
// (skip all / stop) so a run never hangs. `onPrompt` may act instead.
class ScriptedView : public pf::OperationView {
public:
    explicit ScriptedView(pf::DynamicOperation *op = nullptr) : m_op(op) {}
    void attach(pf::DynamicOperation *op) { m_op = op; }

    QList<int> answers;
    std::function<void(const pf::OperationPrompt &)> onPrompt;
    QList<pf::OperationPrompt> prompts;
    QString title, caption, confirmCaption, confirmTarget, remains, item, timeLeft;
    QStringList captions;
    QStringList captionsAtPrompts; // the heading shown while each prompt was up
    bool confirmed = false, running = false, closed = false, sound = false, ignoreAll = false;
    bool promptShown = false;
    double progressMax = -1;
    PauseButton pause = PauseButton::Shown;

    QStringList titles() const
    {
        QStringList t;
        for (const auto &p : prompts)
            t << p.titleLine + QStringLiteral(" / ") + p.explanation;
        return t;
    }

    void setTitle(const QString &t) override { title = t; }
    void showConfirmation(const QString &c, const QString &t) override
    {
        confirmed = true;
        confirmCaption = c;
        confirmTarget = t;
    }
    void showRunning() override { running = true; }
    void setCaption(const QString &t) override
    {
        caption = t;
        captions << t;
    }
    void setItem(const QString &t) override { item = t; }
    void setTimeLeft(const QString &t) override { timeLeft = t; }
    void setRemains(const QString &t) override { remains = t; }
    void initProgress(double m) override { progressMax = m; }
    void setProgressValue(double) override {}
    void setAnimating(bool) override {}
    void setPauseButton(PauseButton p) override { pause = p; }
    void setPaused(bool) override {}
    void setIgnoreAll(bool on) override { ignoreAll = on; }
    void showPrompt(const pf::OperationPrompt &p) override
    {
        prompts << p;
        captionsAtPrompts << caption;
        promptShown = true;
        if (onPrompt) {
            onPrompt(p);
            return;
        }
        m_op->postAnswer(answers.isEmpty() ? pf::OperationAnswer::SkipAll : answers.takeFirst());
    }
    void hidePrompt() override { promptShown = false; }
    void playCompletionSound() override { sound = true; }
    void closeView() override { closed = true; }

private:
    pf::DynamicOperation *m_op;
};

class RecordingPanel : public pf::PanelInterface {
public:
    explicit RecordingPanel(QString path = {}) : path(std::move(path)) {}
    QString path;
    QStringList selected;
    QStringList calls;
    QString getDisplayPath() const override { return path; }
    QStringList getSelectedDisplayPaths() const override { return selected; }
    QByteArray getRawPath() const override { return QFile::encodeName(path); }
    QList<QByteArray> getSelectedRawPaths() const override
    {
        QList<QByteArray> out;
        for (const QString &p : selected)
            out << QFile::encodeName(p);
        return out;
    }
    int panelMode() const override { return LocalFolder; }
    pf::KSFileSystemProtocol *currentFileSystem() const override { return nullptr; }
    void deselect() override { calls << QStringLiteral("deselect"); }
    void unSubscribe() override { calls << QStringLiteral("unSubscribe"); }
    void SubscribeToPath(const QByteArray &p) override { calls << QStringLiteral("SubscribeToPath ") + QFile::decodeName(p); }
};

// The operations take paths as bytes: the tests' own text paths are
// encoded as file names are.
inline QList<QByteArray> pathBytes(const QList<QByteArray> &paths) { return paths; }
inline QList<QByteArray> pathBytes(const QStringList &paths)
{
    QList<QByteArray> out;
    for (const QString &p : paths)
        out << QFile::encodeName(p);
    return out;
}
inline QByteArray pathBytes(const QByteArray &path) { return path; }
inline QByteArray pathBytes(const QString &path) { return path.isEmpty() ? QByteArray() : QFile::encodeName(path); }

// Runs the operation headless (no confirmation) and waits for its end.
template <typename Op, typename Paths, typename Dest>
bool runOn(Op &op, ScriptedView &view, const Paths &paths, const Dest &dest, pf::PanelInterface *active,
           pf::PanelInterface *inactive, int timeoutMs)
{
    op.setAutoDelete(false);
    view.attach(&op);
    op.setView(&view);
    QSignalSpy done(&op, &pf::DynamicOperation::finished);
    op.doSupposedOperation(pathBytes(paths), pathBytes(dest), active, inactive, false);
    return done.count() > 0 || done.wait(timeoutMs);
}

template <typename Op>
bool run(Op &op, ScriptedView &view, const QStringList &paths, const QString &dest,
         pf::PanelInterface *active = nullptr, pf::PanelInterface *inactive = nullptr, int timeoutMs = 20000)
{
    return runOn(op, view, paths, dest, active, inactive, timeoutMs);
}

// The same for items named by their exact bytes.
template <typename Op>
bool run(Op &op, ScriptedView &view, const QList<QByteArray> &paths, const QByteArray &dest,
         pf::PanelInterface *active = nullptr, pf::PanelInterface *inactive = nullptr, int timeoutMs = 20000)
{
    return runOn(op, view, paths, dest, active, inactive, timeoutMs);
}

inline QByteArray enc(const QString &path) { return QFile::encodeName(path); }

// Every notice of the default centre as "name object".
class NoticeRecorder {
public:
    NoticeRecorder()
    {
        pf::NotificationCenter::defaultCenter().addObserver(this, QString(), [this](const pf::Notification &n) {
            all << n.name + QLatin1Char(' ') + n.object.toString();
        });
    }
    ~NoticeRecorder() { pf::NotificationCenter::defaultCenter().removeObserver(this); }
    NoticeRecorder(const NoticeRecorder &) = delete;
    NoticeRecorder &operator=(const NoticeRecorder &) = delete;

    QStringList all;
    void clear() { all.clear(); }
    bool contains(const QString &line) const { return all.contains(line); }
    // The objects of the notices with that name, in order.
    QStringList objectsOf(const QString &name) const
    {
        QStringList out;
        for (const QString &l : all)
            if (l.startsWith(name + QLatin1Char(' ')))
                out << l.mid(name.size() + 1);
        return out;
    }
};

inline bool writeFile(const QString &path, const QByteArray &data, int mode = 0644)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(data);
    f.close();
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A file's content by its exact path bytes ("<missing>" when it cannot be read).
inline QByteArray readRaw(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray("<missing>");
    QByteArray out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        out.append(buf, qsizetype(n));
    ::close(fd);
    return out;
}

// Makes a file by its exact path bytes with the given content.
inline bool writeRaw(const QByteArray &path, const QByteArray &data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == ssize_t(data.size());
    ::close(fd);
    return ok;
}

inline bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

inline mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

inline struct stat statOf(const QString &path)
{
    struct stat st{};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Permission tests: as root, file access is checked as "nobody" on the
// threads started while this is alive (fsuid is per thread and inherited).
class AsUnprivileged {
public:
    AsUnprivileged()
    {
        if (::geteuid() == 0) {
            ::setfsgid(65534);
            ::setfsuid(65534);
            m_active = true;
        }
    }
    ~AsUnprivileged()
    {
        if (m_active) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }

private:
    bool m_active = false;
};

// A small tmpfs mounted for the test (root, or root of a user namespace;
// otherwise nothing: see OPTEST_REQUIRE_TMPFS).
class TmpfsMount {
public:
    TmpfsMount(const QString &where, const QByteArray &options)
        : m_where(where)
    {
        QDir().mkpath(where);
        m_mounted = ::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", 0, options.constData()) == 0;
        m_error = m_mounted ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    }
    ~TmpfsMount()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_where).constData(), MNT_DETACH);
    }
    bool ok() const { return m_mounted; }
    QString error() const { return m_error; }

private:
    QString m_where;
    bool m_mounted = false;
    QString m_error;
};

} // namespace optest

namespace optest {

// Set in the copy of a test started by runInMountNamespace.
inline constexpr char kInsideNamespace[] = "PF_OPTEST_IN_MOUNT_NAMESPACE";

// A test that needs to mount a small tmpfs and may not (an unprivileged
// user, as in CI): the same test function (and data row) again in a child
// process that is root in a user namespace of its own with a mount
// namespace, where it may mount. Its mounts vanish with it. Empty when the
// child passed; the reason otherwise. `skip` is set when this machine has
// no user namespaces at all.
inline QString runInMountNamespace(bool *skip)
{
    *skip = false;
    if (qEnvironmentVariableIsSet(kInsideNamespace))
        return QStringLiteral("cannot mount a tmpfs even in a user namespace");
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty() || QProcess::execute(unshare, {"--user", "--map-root-user", "--mount", "true"}) != 0) {
        *skip = true;
        return QStringLiteral("no user namespaces here: a tmpfs needs root or CAP_SYS_ADMIN");
    }
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (const char *tag = QTest::currentDataTag(); tag && *tag)
        function += QLatin1Char(':') + QString::fromLocal8Bit(tag);
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInsideNamespace), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(unshare, {"--user", "--map-root-user", "--mount", "--propagation", "private",
                      QCoreApplication::applicationFilePath(), function});
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000))
        return QStringLiteral("the test in a user namespace did not finish");
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("the test failed in a user namespace (exit %1)").arg(p.exitCode());
    return QString();
}

// Leaves n as the note of an instance that is gone, as a killed copy
// leaves it: noted by this instance, then moved into the folder of an
// instance nobody holds.
// Sets or clears the immutable flag of the file at path; false where it
// cannot be changed (a file system that keeps no such flag).
inline bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

inline bool leaveDeadNote(const pf::temporaries::Note &n)
{
    const auto instance = pf::instancerecords::ownFolder();
    if (!instance)
        return false;
    const QString notes = QFile::decodeName(instance.value()) + QStringLiteral("/temporaries");
    const QStringList before = QDir(notes).entryList(QDir::Files);
    pf::temporaries::Noted noted = pf::temporaries::note(n);
    QStringList made = QDir(notes).entryList(QDir::Files);
    for (const QString &b : before)
        made.removeOne(b);
    const QString dead = QFile::decodeName(pf::instancerecords::stateFolder()) + QStringLiteral("/instances/instance-gone00/temporaries");
    return made.size() == 1 && QDir().mkpath(dead) && QFile::rename(notes + u'/' + made[0], dead + u'/' + made[0]);
}

} // namespace optest

// Without the right to mount here, the test runs again in a namespace of
// its own (see runInMountNamespace) and this run ends with its result.
#define OPTEST_REQUIRE_TMPFS(m)                                                                         \
    if (!(m).ok()) {                                                                                    \
        bool noNamespaces = false;                                                                      \
        const QString failure = optest::runInMountNamespace(&noNamespaces);                             \
        if (noNamespaces)                                                                               \
            QSKIP(qPrintable(failure + QStringLiteral(" (%1)").arg((m).error())));                      \
        QVERIFY2(failure.isEmpty(), qPrintable(failure));                                               \
        return;                                                                                         \
    }
