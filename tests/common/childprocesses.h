#pragma once
// Processes as /proc shows them, for the tests that kill the program and
// check that its tools end with it.
#include <QDir>
#include <QFile>
#include <QList>
#include <sys/types.h>

namespace pftest {

// The processes whose parent is pid.
inline QList<pid_t> childrenOf(pid_t pid)
{
    QList<pid_t> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t p = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(p));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == pid)
            found << p;
    }
    return found;
}

// Gone, or a zombie nobody reaps (a container's first process may not).
inline bool processEnded(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return true;
    const QByteArray stat = f.readAll();
    return stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
}

} // namespace pftest
