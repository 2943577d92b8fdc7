#pragma once
// Processes as /proc shows them, for the tests that kill the program and
// check that its tools end with it.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <csignal>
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

// Starts this test program again with args (a child mode of its own that
// says a word on its own line once it reached the step asked for, then
// waits), and kills it with SIGKILL once it said word. False when it said
// anything else or nothing in time (it is killed all the same).
inline bool killOnceItSays(const QStringList &args, const QByteArray &word)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    QByteArray said;
    if (child.waitForStarted())
        while (!said.contains('\n') && child.waitForReadyRead(20000))
            said += child.readAllStandardOutput();
    ::kill(pid_t(child.processId()), SIGKILL);
    return child.waitForFinished() && child.exitStatus() == QProcess::CrashExit && said == word + '\n';
}

} // namespace pftest
