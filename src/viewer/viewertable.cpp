/*
 * Builds and keeps the ordered viewer records that decide which viewer claims an extension.
 * Constructing a source reloads it: the records come from the user defaults, or from the built-in
 * list when too few are stored, then newly registered plug-ins are appended and the result is
 * saved. Moving a record changes only the list in memory, so saveWithKey must follow for the new
 * order to last. A record with a UniqueIdentifier key is a plug-in's, one without it a built-in
 * viewer's.
 */
#include "viewertable.h"

#include "base/userdefaults.h"
#include "keys.h"

#include <QCoreApplication>

namespace pf {

using namespace viewerkeys;

namespace {

QString tableText(const char *s)
{
    return QCoreApplication::translate("Viewer", s);
}

QString joinedTypes(const QVariant &types)
{
    return types.toStringList().join(QStringLiteral(", "));
}

bool isNumber(const QVariant &v) { return isNumberValue(v); }

} // namespace

// The names stay untranslated here and go through tableText when used, because the list is built
// only once.
const QList<BuiltInViewer> &builtInViewers()
{
    static const QList<BuiltInViewer> list{
        {viewerclass::PlainText, "Plain Text", {QString(), QStringLiteral("txt")}},
        {viewerclass::Binary, "Binary (fixed width)", {QString()}},
        {viewerclass::Hex, "Hex", {QString()}},
        {viewerclass::Picture, "Picture/Image",
         {"psd", "eps", "ai", "qtif", "bmp", "jpg", "jpeg", "png", "pct", "pict", "gif", "tga", "tiff", "tif", "ico",
          "icns"}},
        {viewerclass::HtmlRtf, "Html/Rtf", {"rtf", "html", "htm", "shtml", "phtml"}},
        {viewerclass::PDF, "PDF", {"pdf"}},
        {viewerclass::Media, "Media (Audio/Video)",
         {"mov", "swf", "avi", "mpg", "mpeg", "aiff", "aif", "midi", "wav", "mp3", "wma", "m4a", "mp4", "m4v", "mkv",
          "webm", "ogg", "ogv", "oga", "opus", "flac"}},
    };
    return list;
}

// Folder is tested apart because it is not in the built-in list; an unknown number gives an empty
// name.
QString builtInViewerName(int number)
{
    if (number == viewerclass::Folder)
        return tableText("Folder");
    for (const BuiltInViewer &v : builtInViewers())
        if (v.number == number)
            return tableText(v.name);
    return {};
}

KSViewerTableSource::KSViewerTableSource()
{
    reloadItems();
}

// Searches the registry backwards, from identifier to key. An empty result means not registered,
// which reloadItems and classForRecord use as their test.
QString KSViewerTableSource::pluginWithIdentifier(const QString &identifier)
{
    if (identifier.isEmpty())
        return {};
    const QVariantMap registry = UserDefaults::standard().dictionaryForKey(PanefluxPlugIns);
    for (auto it = registry.cbegin(); it != registry.cend(); ++it)
        if (it.value().toString() == identifier)
            return it.key();
    return {};
}

bool KSViewerTableSource::alreadyHasPlugin(const QString &identifier) const
{
    for (const QVariantMap &r : m_records)
        if (r.value(UniqueIdentifier).toString() == identifier)
            return true;
    return false;
}

void KSViewerTableSource::addInstance(const QVariantMap &stored)
{
    // A built-in viewer's stored extensions that are still an earlier
    // release's defaults take the current ones (the media viewer learnt
    // mp4, mkv, webm, ogg and flac); a list the user changed stays.
    static const QStringList earlierMedia{"mov", "swf", "avi", "mpg", "mpeg", "aiff",
                                          "aif", "midi", "wav", "mp3", "wma", "m4a"};
    // The lists are compared in order too, so the same extensions rearranged count as the user's
    // own change.
    if (!stored.contains(UniqueIdentifier) && stored.value(FileTypes).toStringList() == earlierMedia
        && stored.value(ClassNumber).toLongLong() == viewerclass::Media) {
        for (const BuiltInViewer &v : builtInViewers())
            if (v.number == viewerclass::Media) {
                QVariantMap updated = stored;
                updated.insert(FileTypes, v.extensions);
                // Goes one level deep only: the current list is longer than the earlier one, so
                // the test above fails the second time.
                return addInstance(updated);
            }
    }
    QVariantMap r;
    r.insert(MountName, stored.value(MountName));
    // The joined text is made afresh from the extensions, since saveWithKey does not store it.
    r.insert(HostName, joinedTypes(stored.value(FileTypes)));
    r.insert(ClassNumber, stored.value(ClassNumber));
    r.insert(FileTypes, stored.value(FileTypes));
    if (stored.contains(BundleName))
        r.insert(BundleName, stored.value(BundleName));
    // Copied only when present: an empty value would add the key and make a built-in viewer look
    // like a plug-in at the next load.
    if (stored.contains(UniqueIdentifier))
        r.insert(UniqueIdentifier, stored.value(UniqueIdentifier));
    m_records.append(r);
}

// Translates a plug-in's registration into the keys of a table record. The caller has to rule out
// empty and duplicate identifiers.
void KSViewerTableSource::addPlugin(const QVariantMap &reg)
{
    QVariantMap r;
    r.insert(MountName, reg.value(Name));
    r.insert(HostName, joinedTypes(reg.value(Formats)));
    r.insert(ClassNumber, viewerclass::Plugin);
    r.insert(FileTypes, reg.value(Formats));
    r.insert(BundleName, reg.value(BundlePath));
    r.insert(UniqueIdentifier, reg.value(UniqueIdentifier));
    m_records.append(r);
    m_pluginRecords.append(r);
}

void KSViewerTableSource::addClass(const BuiltInViewer &v)
{
    QVariantMap r;
    r.insert(MountName, tableText(v.name));
    r.insert(HostName, v.extensions.join(QStringLiteral(", ")));
    r.insert(ClassNumber, v.number);
    r.insert(FileTypes, v.extensions);
    m_records.append(r);
}

void KSViewerTableSource::reloadItems()
{
    // Emptied first, so that a repeated reload starts over and alreadyHasPlugin sees only the
    // records added in this run.
    m_records.clear();
    m_pluginRecords.clear();
    const QVariant stored = UserDefaults::standard().objectForKey(ViewerClasses);
    const QVariantList list = stored.typeId() == QMetaType::QVariantList ? stored.toList() : QVariantList();
    // The built-in list has seven entries, so a stored list of six or fewer is dropped whole, its
    // order included. Entries are counted before the unusable ones are skipped.
    if (list.size() > 6) {
        for (const QVariant &v : list) {
            if (v.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap r = v.toMap();
            const QString id = r.value(UniqueIdentifier).toString();
            if (!r.contains(UniqueIdentifier)) {
                addInstance(r);
                continue;
            }
            // A plug-in's record is dropped when it repeats an earlier one or its identifier has
            // left the registry.
            if (alreadyHasPlugin(id) || pluginWithIdentifier(id).isEmpty())
                continue;
            addInstance(r);
            // addInstance appends exactly one record, so the last one is the plug-in just added.
            m_pluginRecords.append(m_records.last());
        }
    } else {
        for (const BuiltInViewer &v : builtInViewers())
            addClass(v);
    }
    // Runs after either branch. New plug-ins go to the end, so an earlier record claiming the same
    // extension wins until the plug-in is moved up.
    for (const QVariant &v : UserDefaults::standard().arrayForKey(PanefluxViewerPlugIns)) {
        const QVariantMap reg = v.toMap();
        const QString id = reg.value(UniqueIdentifier).toString();
        if (!id.isEmpty() && !alreadyHasPlugin(id))
            addPlugin(reg);
    }
    // Writes the merged list back, so constructing a source already changes the user defaults.
    saveWithKey(ViewerClasses);
}

bool KSViewerTableSource::moveUpRecordAtIndex(int index)
{
    if (index <= 0 || index >= count())
        return false;
    m_records.swapItemsAt(index, index - 1);
    return true;
}

bool KSViewerTableSource::moveDownRecordAtIndex(int index)
{
    // The last record has nothing below it: with seven records, indexes 0 to 5 can move down.
    if (index < 0 || index >= count() - 1)
        return false;
    m_records.swapItemsAt(index, index + 1);
    return true;
}

void KSViewerTableSource::saveWithKey(const QString &key)
{
    QVariantList out;
    for (const QVariantMap &r : m_records) {
        QVariantMap s;
        s.insert(MountName, r.value(MountName));
        s.insert(FileTypes, r.value(FileTypes));
        s.insert(ClassNumber, r.value(ClassNumber));
        if (r.contains(UniqueIdentifier))
            s.insert(UniqueIdentifier, r.value(UniqueIdentifier));
        out.append(s);
    }
    UserDefaults::standard().setObject(key, out);
}

int KSViewerTableSource::classForRecord(const QVariantMap &record)
{
    const QVariant n = record.value(ClassNumber);
    // Needed before the conversion: a missing number would become 0 and pass the range check
    // below.
    if (!isNumber(n))
        return -1;
    // Kept in 64 bits until checked; cut to an int first, 4294967296 would turn into 0 and pass as
    // a built-in class.
    const qint64 number = n.toLongLong();
    if (number >= 0 && number < viewerclass::BuiltInCount)
        return int(number);
    // A plug-in's class holds only while its identifier is registered; otherwise the record gives
    // -1.
    if (number == viewerclass::Plugin)
        return pluginWithIdentifier(record.value(UniqueIdentifier).toString()).isEmpty() ? -1 : viewerclass::Plugin;
    return -1;
}

} // namespace pf
