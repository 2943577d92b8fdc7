/*
 * Sorts out the stored search records that cannot be used, once as texts for the log and once as
 * the records themselves, with the same tests behind both.
 */
#include "searchhistory.h"

#include "base/localpath.h"
#include "base/userdefaults.h"

namespace pf::searchHistory {

bool usableText(const QVariant &record)
{
    return record.typeId() == QMetaType::QString && record.toString().size() < LocalPath::MaxBytes;
}

QStringList refusedTexts(const UserDefaults &defaults)
{
    QStringList texts;
    // Folder records are tested and described by the reader the other path lists share.
    readStoredPaths(defaults, InPaths, &texts);
    for (const QString &key : {FileNames, WithTexts}) {
        const QVariantList stored = defaults.arrayForKey(key);
        for (qsizetype i = 0; i < stored.size(); ++i) {
            // Numbered from 1: the record at index 0 is "Item 1".
            if (!usableText(stored.at(i)))
                texts << QStringLiteral("Item %1 of \u201c%2\u201d is left out: it is no text of a searchable length (%3).")
                             .arg(i + 1)
                             .arg(key, describeStoredValue(stored.at(i)));
        }
    }
    return texts;
}

QVariantList refusedRecords(const UserDefaults &defaults, const QString &key)
{
    QVariantList out;
    for (const QVariant &record : defaults.arrayForKey(key)) {
        // Must agree with refusedTexts, or a record could be dropped without being named.
        if (key == InPaths ? !LocalPath::fromStored(record).ok() : !usableText(record))
            out << record;
    }
    return out;
}

} // namespace pf::searchHistory
