#pragma once
// The notes instances that died left (temporaries.h), for the tests that
// make another item take a leftover's place: an item under the leftover's
// name that took its inode number (as ext4 gives a freed number to the next
// new item at once, and as a copy that keeps the times makes it look).
#include "base/instancerecords.h"

#include <QDirIterator>
#include <QFile>
#include <sys/stat.h>

namespace pftest {

// Rewrites every note of a dead instance that names path's name in path's
// folder so that its inode number and time of last change are path's: the
// note then names an item that took the leftover's number after it went.
// The number of notes rewritten.
inline int giveNotedNumberTo(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    const QByteArray name = QFile::encodeName(path.section(QLatin1Char('/'), -1));
    int rewritten = 0;
    QDirIterator it(QFile::decodeName(pf::instancerecords::stateFolder()), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString note = it.next();
        if (!note.contains(QLatin1String("/temporaries/")))
            continue;
        QFile f(note);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QList<QByteArray> lines = f.readAll().split('\n');
        f.close();
        if (lines.size() < 6 || QByteArray::fromBase64(lines[2]) != name || !lines[4].startsWith("id "))
            continue;
        QList<QByteArray> id = lines[4].split(' ');
        id[2] = QByteArray::number(quint64(st.st_ino));
        id[5] = QByteArray::number(qint64(st.st_mtim.tv_sec));
        id[6] = QByteArray::number(qint64(st.st_mtim.tv_nsec));
        lines[4] = id.join(' ');
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(lines.join('\n')) < 0)
            continue;
        ++rewritten;
    }
    return rewritten;
}

} // namespace pftest
