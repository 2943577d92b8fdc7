#pragma once
// The end of a string as a string of its own without a copy: the answer
// shares the block of the string it was cut from (one more count on it).
// A listing of 100,000 rows takes each row's name from the path text the
// archive already holds, instead of making 100,000 small blocks.
//
// Only a tail is shared: it ends where the block's text ends, in the zero
// Qt keeps after every string, so utf16() and every other reader see a
// string like any other. Writing to the answer copies it first, as for any
// shared string; the block lives as long as its last user.
#include <QByteArray>
#include <QString>

namespace pf {

// The last n characters of s (all of s when n is larger).
inline QString sharedTail(const QString &s, qsizetype n)
{
    if (n >= s.size())
        return s;
    QString::DataPointer &d = const_cast<QString &>(s).data_ptr();
    if (!d.d_ptr() || n <= 0) // raw data has no block to share
        return s.right(n);
    d.d_ptr()->ref();
    return QString(QString::DataPointer(d.d_ptr(), d.data() + (s.size() - n), n));
}

// The same for bytes.
inline QByteArray sharedTail(const QByteArray &s, qsizetype n)
{
    if (n >= s.size())
        return s;
    QByteArray::DataPointer &d = const_cast<QByteArray &>(s).data_ptr();
    if (!d.d_ptr() || n <= 0)
        return s.right(n);
    d.d_ptr()->ref();
    return QByteArray(QByteArray::DataPointer(d.d_ptr(), d.data() + (s.size() - n), n));
}

} // namespace pf
