/*
 * Converts stored QVariants into typed maps, lists and texts, one small reader per stored shape.
 * The container readers share a pattern: an invalid variant means the key was not stored and gives
 * an empty result silently, a wrong container type gives an empty result with a warning, and a
 * wrong element is dropped while its neighbours stay. The functions keep no state between calls.
 */
#include "pluginrecords.h"

#include "keys.h"

#include <QLoggingCategory>

namespace pf::PluginRecords {

namespace {
Q_LOGGING_CATEGORY(lcRecords, "pf.pluginhost")

bool isText(const QVariant &v)
{
    // Compares the exact type instead of asking whether the value converts, because QVariant would
    // also turn a number such as 5 into a string.
    return v.typeId() == QMetaType::QString;
}
} // namespace

QVariantMap pluginsDictionary(const QVariant &stored)
{
    QVariantMap out;
    if (!stored.isValid())
        return out;
    if (stored.typeId() != QMetaType::QVariantMap) {
        qCWarning(lcRecords) << "ignoring" << pluginkeys::PanefluxPlugIns << "of type" << stored.typeName();
        return out;
    }
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (isText(it.value()) && !it.key().isEmpty())
            out.insert(it.key(), it.value());
        else
            qCWarning(lcRecords) << "skipping registry entry" << it.key() << "of type" << it.value().typeName();
    }
    return out;
}

// `what` serves the log lines alone. Dropping elements closes the gaps, so positions in the result
// can differ from those in the stored list.
QList<QVariantMap> records(const QVariant &stored, const QString &what)
{
    QList<QVariantMap> out;
    if (!stored.isValid())
        return out;
    if (stored.typeId() != QMetaType::QVariantList) {
        qCWarning(lcRecords) << "ignoring" << what << "of type" << stored.typeName();
        return out;
    }
    const QVariantList list = stored.toList();
    for (const QVariant &v : list) {
        if (v.typeId() == QMetaType::QVariantMap)
            out.append(v.toMap());
        else
            qCWarning(lcRecords) << "skipping an element of" << what << "of type" << v.typeName();
    }
    return out;
}

QStringList texts(const QVariant &stored, const QString &what)
{
    QStringList out;
    if (!stored.isValid())
        return out;
    // A list of texts, as the registry itself stores it until it is read back.
    if (stored.typeId() == QMetaType::QStringList)
        return stored.toStringList();
    if (stored.typeId() != QMetaType::QVariantList) {
        qCWarning(lcRecords) << "ignoring" << what << "of type" << stored.typeName();
        return out;
    }
    for (const QVariant &v : stored.toList()) {
        if (isText(v))
            out.append(v.toString());
        else
            qCWarning(lcRecords) << "skipping an element of" << what << "of type" << v.typeName();
    }
    return out;
}

// An integer 2 or a double 0.5 counts as true. A text such as "1" is not interpreted and gives
// `fallback`, as does an invalid variant.
bool truthValue(const QVariant &v, bool fallback)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toLongLong() != 0;
    case QMetaType::Double:
        return v.toDouble() != 0.0;
    default:
        return fallback;
    }
}

QString text(const QVariant &v)
{
    return isText(v) ? v.toString() : QString();
}

// Lower-casing here lets "ZIP" in a record match an extension that was lower-cased before the
// lookup.
QStringList formats(const QVariant &v)
{
    QStringList out;
    if (v.typeId() != QMetaType::QVariantList)
        return out;
    for (const QVariant &f : v.toList())
        if (isText(f))
            out.append(f.toString().toLower());
    return out;
}

// A missing key yields an invalid variant and fails the type test. Empty texts pass, since just
// the type is checked.
bool isValidSendToEntry(const QVariantMap &entry)
{
    return isText(entry.value(pluginkeys::Identifier)) && isText(entry.value(pluginkeys::Name))
        && isText(entry.value(pluginkeys::ParamString));
}

// Stopping at one character keeps "/" from being emptied in the loop; its result is still empty.
// Without any slash lastIndexOf gives -1, so mid(0) returns the whole text.
QString lastComponent(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace pf::PluginRecords
