#pragma once
// A folder the test may not write, holding a file it may write. Root
// writes anywhere, so for root the file-system checks of the code under
// test are made as "nobody" while a WithoutRoot lives (setfsuid acts on the
// calling thread only, and drops root's file rights with it).
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pftest {

inline constexpr uid_t kNobody = 65534;

class WithoutRoot {
public:
    WithoutRoot() : m_root(::geteuid() == 0)
    {
        if (m_root) {
            ::setfsgid(kNobody);
            ::setfsuid(kNobody);
        }
    }
    ~WithoutRoot()
    {
        if (m_root) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
    WithoutRoot(const WithoutRoot &) = delete;
    WithoutRoot &operator=(const WithoutRoot &) = delete;

private:
    bool m_root;
};

// A data folder (XDG_DATA_HOME) in `dir` whose folder of the editor's kept
// old texts is the user's the checks run as (a save in place keeps the old
// text there), for as long as it lives.
class UsersDataHome {
public:
    explicit UsersDataHome(const QTemporaryDir &dir) : m_before(qgetenv("XDG_DATA_HOME"))
    {
        const QByteArray home = QFile::encodeName(dir.filePath(QStringLiteral("users-data")));
        qputenv("XDG_DATA_HOME", home);
        const QByteArray kept = home + "/paneflux/Unfinished Saves";
        for (const QByteArray &f : {QByteArray(home), home + "/paneflux", kept})
            ::mkdir(f.constData(), 0755);
        if (::geteuid() == 0)
            (void)::chown(kept.constData(), kNobody, kNobody); // a failure shows as the save's error
    }
    ~UsersDataHome() { qputenv("XDG_DATA_HOME", m_before); }
    UsersDataHome(const UsersDataHome &) = delete;
    UsersDataHome &operator=(const UsersDataHome &) = delete;

private:
    QByteArray m_before;
};

// Makes folder/name (mode 0644, owned by the user the checks run as) in a
// new folder of `dir` that only root could write (mode 0555).
inline QString fileInLockedFolder(const QTemporaryDir &dir, const QString &folder, const QString &name,
                                  const QByteArray &bytes)
{
    const QByteArray d = QFile::encodeName(dir.filePath(folder));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755); // nobody passes through
    ::mkdir(d.constData(), 0755);
    const QString p = dir.filePath(folder + QLatin1Char('/') + name);
    QFile f(p);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    f.close();
    const QByteArray pb = QFile::encodeName(p);
    ::chmod(pb.constData(), 0644);
    if (::geteuid() == 0)
        (void)::chown(pb.constData(), kNobody, kNobody);
    ::chmod(d.constData(), 0555);
    return p;
}

} // namespace pftest
