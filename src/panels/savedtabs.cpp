/*
 * Converts tabs to the stored list and back, and judges what in a stored list can be used. Saving
 * goes from savedTabSet through toDictionary; restoring goes from planRestore, which checks each
 * record's path and existence, through fromDictionary to a plan. The refused functions walk the
 * same list separately through forEachRefused, so they can run without a restore. The readers take
 * the last element as the current index, not as a tab, and keep no state between calls.
 */
#include "savedtabs.h"

#include "base/localpath.h"
#include "base/paths.h"
#include "base/userdefaults.h"
#include "panels/keys.h"

#include <QFile>
#include <QLoggingCategory>

#include <sys/stat.h>

namespace pf {

Q_LOGGING_CATEGORY(lcSavedTabs, "pf.panels.savedtabs")

QString nameOfLocationOperation(LocationOperation op)
{
    switch (op) {
    case LocationOperation::DisplayLocation:
        return QStringLiteral("displayLocation:");
    case LocationOperation::ShowDrives:
        return QStringLiteral("showDrives:");
    case LocationOperation::DisplayArchiveLocation:
        return QStringLiteral("displayArchiveLocation:");
    }
    return {};
}

// Compares with the names nameOfLocationOperation gives, so a new operation has to be added to
// that switch and to this list before it can be restored.
std::optional<LocationOperation> locationOperationNamed(const QString &name)
{
    for (LocationOperation op : {LocationOperation::DisplayLocation, LocationOperation::ShowDrives,
                                 LocationOperation::DisplayArchiveLocation})
        if (name == nameOfLocationOperation(op))
            return op;
    return std::nullopt;
}

QVariantMap SavedTab::toDictionary() const
{
    QVariantMap d;
    d.insert(tabkeys::TabTitle, title);
    d.insert(tabkeys::IsLocked, locked);
    if (path) {
        // Text where it says the same bytes, so that the record reads as it
        // always did; bytes where it would not.
        const QString text = QString::fromUtf8(*path);
        // A stray 0xFF byte decodes to U+FFFD, which encodes as three other bytes, so such a path
        // fails the test and is stored as bytes.
        if (text.toUtf8() == *path)
            d.insert(tabkeys::RepresentedObject, text);
        else
            d.insert(tabkeys::RepresentedObject, *path);
    }
    d.insert(tabkeys::ListMode, listMode);
    d.insert(tabkeys::Sizes, sizes);
    if (operation)
        d.insert(tabkeys::SelectorName, nameOfLocationOperation(*operation));
    return d;
}

namespace {

// Lets a bool through as well, so a list mode stored as true reads as 1.
bool isNumber(const QVariant &v) { return v.typeId() == QMetaType::Bool || isNumberValue(v); }

} // namespace

SavedTab SavedTab::fromDictionary(const QVariantMap &d)
{
    SavedTab t;
    const QVariant title = d.value(tabkeys::TabTitle);
    if (title.typeId() == QMetaType::QString)
        t.title = title.toString();
    const QVariant locked = d.value(tabkeys::IsLocked);
    if (isNumber(locked))
        t.locked = locked.toBool();
    // A refused path is dropped without a word here, which is why planRestore checks it first.
    if (const QVariant path = d.value(tabkeys::RepresentedObject); path.isValid())
        if (const Result<LocalPath> checked = LocalPath::fromStored(path))
            t.path = checked->bytes();
    const QVariant mode = d.value(tabkeys::ListMode);
    if (isNumber(mode)) {
        const int m = mode.toInt();
        // A mode of 3 or -1 leaves the default 1 in place.
        if (m >= 0 && m <= 2)
            t.listMode = m;
    }
    const QVariant sizes = d.value(tabkeys::Sizes);
    if (sizes.typeId() == QMetaType::QVariantMap) {
        const QVariantMap in = sizes.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it)
            if (isNumber(it.value()))
                t.sizes.insert(it.key(), it.value().toInt());
    }
    const QVariant selector = d.value(tabkeys::SelectorName);
    if (selector.typeId() == QMetaType::QString)
        t.operation = locationOperationNamed(selector.toString());
    return t;
}

QVariantList savedTabSet(const QList<SavedTab> &tabs, int currentIndex)
{
    QVariantList out;
    out.reserve(tabs.size() + 1);
    for (const SavedTab &t : tabs)
        out << t.toDictionary();
    out << currentIndex;
    return out;
}

RestorePlan planRestore(const QVariant &stored, int amount, const std::function<bool(const QByteArray &)> &exists,
                        QStringList *refused)
{
    RestorePlan plan;
    if (stored.typeId() != QMetaType::QVariantList)
        return plan;
    plan.stored = true;
    const QVariantList set = stored.toList();
    if (set.isEmpty())
        return plan;

    int index = 0;
    if (isNumber(set.last()))
        index = set.last().toInt();
    // The last element is the index, so five elements hold four tabs. amount counts records looked
    // at, not tabs kept: with amount 1 and a first folder that is gone, the plan has no tabs.
    qsizetype n = set.size() - 1;
    if (amount > 0)
        n = std::min<qsizetype>(amount, n);

    // The default follows links, so a link whose target is gone counts as missing.
    const auto itemExists = [&](const QByteArray &p) {
        struct stat st;
        return exists ? exists(p) : (!p.isEmpty() && ::stat(p.constData(), &st) == 0);
    };
    for (qsizetype i = 0; i < n; ++i) {
        if (set.at(i).typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap d = set.at(i).toMap();
        if (const QVariant path = d.value(tabkeys::RepresentedObject); path.isValid()) {
            if (const Result<LocalPath> checked = LocalPath::fromStored(path); !checked) {
                const QString text = refusedRecordText(QStringLiteral("Saved tab %1").arg(i + 1), path,
                                                       checked.error());
                qCWarning(lcSavedTabs).noquote() << text;
                if (refused)
                    *refused << text;
                continue;
            }
        }
        SavedTab t = SavedTab::fromDictionary(d);
        if (!t.path || !itemExists(*t.path) || !t.operation)
            continue;
        plan.tabs << t;
    }
    plan.currentIndex = (index < 0 || index >= plan.tabs.size()) ? 0 : index;
    return plan;
}

namespace {

// Calls refused(index, record, why) for each stored tab record whose path
// is refused.
void forEachRefused(const QVariant &stored, const std::function<void(qsizetype, const QVariant &, const Error &)> &refused)
{
    if (stored.typeId() != QMetaType::QVariantList)
        return;
    const QVariantList set = stored.toList();
    // Writing i + 1 < size leaves out the last element and also holds for an empty list. Every
    // record before it is looked at, since no amount applies here.
    for (qsizetype i = 0; i + 1 < set.size(); ++i) {
        if (set.at(i).typeId() != QMetaType::QVariantMap)
            continue;
        const QVariant path = set.at(i).toMap().value(tabkeys::RepresentedObject);
        // A record without a path is not refused, just not restorable.
        if (!path.isValid())
            continue;
        if (const Result<LocalPath> checked = LocalPath::fromStored(path); !checked)
            refused(i, set.at(i), checked.error());
    }
}

} // namespace

QVariantList refusedTabRecords(const QVariant &stored)
{
    QVariantList out;
    forEachRefused(stored, [&](qsizetype, const QVariant &record, const Error &) { out << record; });
    return out;
}

// Numbers are places in the stored list counted from 1, as in planRestore's texts, so both name
// the same tab alike.
QStringList refusedTabTexts(const QVariant &stored, const QString &key)
{
    QStringList out;
    forEachRefused(stored, [&](qsizetype i, const QVariant &record, const Error &why) {
        out << refusedRecordText(QStringLiteral("Saved tab %1 of \u201c%2\u201d").arg(i + 1).arg(key),
                                 record.toMap().value(tabkeys::RepresentedObject), why);
    });
    return out;
}

// planRestore takes 0 as no limit, and 1 as the first record only.
int restoreAmount(const UserDefaults &defaults)
{
    return prefs::SaveTabs.value(defaults) ? 0 : 1;
}

bool isPathOnVolume(const QByteArray &path, const QByteArray &devicePath)
{
    if (devicePath.isEmpty() || path.isEmpty())
        return false;
    const QByteArray root = paths::withoutTrailingSlashes(devicePath);
    // The root needs its own case: the test below would look for a second slash at position 1 and
    // turn down /etc.
    if (root == "/")
        return path.startsWith('/');
    if (!path.startsWith(root))
        return false;
    // For a volume at /media/X the byte at position 8 must be a slash; /media/Xtra has a t there.
    return path.size() == root.size() || path.at(root.size()) == '/';
}

} // namespace pf
