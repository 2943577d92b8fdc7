/*
 * Turns records from the user defaults into checked paths, or into readable refusals. Each stored
 * item goes through fromStored, which picks a reading by the record's type and leaves the checks
 * on the path itself to fromBytes. A refusal comes back as an Error whose message is part of a
 * sentence, and refusedRecordText completes it with where the record was and what it held. The set
 * of texts already logged is shared between threads under a mutex.
 */
#include "localpath.h"

#include "base/filenames.h"
#include "base/paths.h"
#include "base/userdefaults.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>

#include <cerrno>

namespace pf {

Q_LOGGING_CATEGORY(lcStoredPaths, "pf.defaults.paths")

namespace {

// The tag of a byte array in the defaults file: a record still holding it
// as a map is one whose text was not base64.
const QString kBytesTag = QStringLiteral("$bytes");

// why has to read on after "its path", as in "its path is relative", because refusedRecordText
// puts it there.
Error refused(int code, const char *why)
{
    return makeError(code, QString::fromLatin1(why));
}

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// At most `limit` characters of text, controls written as \xNN, and a
// mark of how much was left out.
QString shortened(const QString &text, qsizetype total, qsizetype limit = 60)
{
    QString out;
    for (QChar c : QStringView(text).left(limit)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x") + QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    // total is passed apart from text because a caller may hand over a piece already cut: 100
    // bytes cut to 60 still end with "(100 in all)".
    if (total > limit)
        out += QStringLiteral("\u2026 (%1 in all)").arg(total);
    return out;
}

} // namespace

Result<LocalPath> LocalPath::fromBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return refused(EINVAL, "is empty");
    // The limit counts the terminator, which bytes does not include, so 4095 bytes is the longest
    // path accepted and 4096 is refused.
    if (bytes.size() >= MaxBytes)
        return refused(ENAMETOOLONG, "is longer than PATH_MAX (4096 bytes)");
    if (bytes.contains('\0'))
        return refused(EINVAL, "holds a NUL byte");
    if (!bytes.startsWith('/'))
        return refused(EINVAL, "is relative");
    return LocalPath(bytes);
}

Result<LocalPath> LocalPath::fromStored(const QVariant &record)
{
    switch (record.typeId()) {
    case QMetaType::UnknownType:
        return refused(EINVAL, "is empty");
    case QMetaType::QByteArray:
        return fromBytes(record.toByteArray());
    case QMetaType::QString: {
        const QString text = record.toString();
        // Every character is at least one byte: a text this long is too long
        // as bytes, and is not encoded to find out.
        if (text.size() >= MaxBytes)
            return refused(ENAMETOOLONG, "is longer than PATH_MAX (4096 bytes)");
        return fromBytes(QFile::encodeName(text));
    }
    case QMetaType::QVariantMap:
        if (record.toMap().contains(kBytesTag))
            return refused(EINVAL, "is not valid base64");
        return refused(EINVAL, "is not a path");
    default:
        if (isNumber(record))
            return refused(EINVAL, "is a number, not a path");
        return refused(EINVAL, "is not a path");
    }
}

QVariant LocalPath::toStored() const
{
    // Bytes that are not UTF-8 become U+FFFD here and do not survive the way back: a lone 0xE9
    // returns as EF BF BD, so that path is stored as bytes. The encodeName test is needed as well,
    // since fromStored reads text through that function and another locale encoding could yield a
    // different path.
    const QString text = QString::fromUtf8(m_bytes);
    if (text.toUtf8() == m_bytes && QFile::encodeName(text) == m_bytes)
        return text;
    return m_bytes;
}

QString describeStoredValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return QStringLiteral("an empty record");
    case QMetaType::QString: {
        const QString text = value.toString();
        return QStringLiteral("\"%1\"").arg(shortened(text, text.size()));
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // Cut before decoding, so that a huge array is not decoded whole for a line showing 60
        // characters.
        return QStringLiteral("the bytes \"%1\"").arg(shortened(fileNames::displayText(bytes.left(60)), bytes.size()));
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        if (map.contains(kBytesTag)) {
            const QString text = map.value(kBytesTag).toString();
            return QStringLiteral("the $bytes record \"%1\"").arg(shortened(text, text.size()));
        }
        return QStringLiteral("a map of %1 keys").arg(map.size());
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return QStringLiteral("a list of %1 items").arg(value.toList().size());
    default:
        if (isNumber(value))
            return QStringLiteral("the number %1").arg(value.toString());
        return QStringLiteral("a value of type %1").arg(QString::fromLatin1(value.typeName()));
    }
}

namespace {
void logOnce(const QString &text)
{
    // The lists are read again each time a drives list is shown: a record
    // is named once per run, not at every reading. The texts are short.
    static QMutex mutex;
    static QSet<QString> logged;
    {
        QMutexLocker lock(&mutex);
        // Once 1001 texts are held, new ones are dropped unlogged, which bounds the set. Test and
        // insert share one lock, so two threads with the same text log it once.
        if (logged.size() > 1000 || logged.contains(text))
            return;
        logged.insert(text);
    }
    qCWarning(lcStoredPaths).noquote() << text;
}
} // namespace

QString refusedRecordText(const QString &where, const QVariant &record, const Error &why)
{
    // This form of arg fills all three places in one pass, so a "%1" inside a stored path stays as
    // it is.
    return QStringLiteral("%1 is left out: its path %2 (%3).").arg(where, why.message, describeStoredValue(record));
}

QList<QByteArray> readStoredPaths(const UserDefaults &defaults, const QString &key, QStringList *refused)
{
    QList<QByteArray> out;
    const QVariantList stored = defaults.arrayForKey(key);
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const Result<LocalPath> path = LocalPath::fromStored(stored.at(i));
        if (!path) {
            // Counted from 1 over the stored array, refused and repeated items included, so the
            // number gives the record's position there.
            const QString text = refusedRecordText(QStringLiteral("Item %1 of \u201c%2\u201d").arg(i + 1).arg(key),
                                                   stored.at(i), path.error());
            logOnce(text);
            if (refused)
                *refused << text;
            continue;
        }
        // Stripped before the comparison, so "/a" and "/a/" count as one path and the first keeps
        // its place.
        const QByteArray bytes = paths::withoutTrailingSlashes(path->bytes());
        if (!out.contains(bytes))
            out << bytes;
    }
    return out;
}

} // namespace pf
