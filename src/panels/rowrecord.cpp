/*
 * Reads and writes a row's fields while keeping repeated values out of memory. The bits in fields
 * decide what counts as present, and further bits say where a display name, display date or size
 * text comes from: the main value, a fixed text or the block behind m_extra. Setters therefore
 * change value and bits together, and the getters here test the bits before touching a value. The
 * string-keyed methods at the end map onto the same setters and getters, with unknown keys going
 * to the others map.
 */
#include "rowrecord.h"
#include "extensions.h"
#include "ksfilesystemprotocol.h"

#include "base/filenames.h"

namespace pf {

namespace {
QVariant yesNo(bool v) { return v ? QStringLiteral("YES") : QStringLiteral("NO"); }
// Only a true bool or the exact text YES counts; a number 1 reads as no.
bool isYes(const QVariant &v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    return v.toString() == QLatin1String("YES");
}
} // namespace

// Makes the block on the first write. Dereferencing the non-const pointer detaches it, so a write
// through the reference leaves copies of this record alone; call it for writing, since reading
// through it may allocate or copy.
RowRecordExtra &RowRecord::ext()
{
    if (!m_extra)
        m_extra = new RowRecordExtra;
    return *m_extra;
}

void RowRecord::setRawPath(const QByteArray &v)
{
    // Split after the last "/": folder + leaf gives back exactly v.
    const qsizetype slash = v.lastIndexOf('/');
    // Here /home/a.txt gives /home/ and a.txt; without a slash lastIndexOf answers -1, so folder
    // is empty and leaf takes the whole.
    folder = v.left(slash + 1);
    leaf = v.mid(slash + 1);
    mark(HasPath);
}

QString RowRecord::pathText() const
{
    return fileNames::displayText(rawPath());
}

void RowRecord::setName(const QString &v)
{
    // Runs before name is overwritten: a display name that was following a.txt is copied out here,
    // so renaming to b.txt still shows a.txt.
    if (has(HasDisplayName) && !has(OwnDisplayName) && v != name) {
        ext().displayName = name;
        mark(OwnDisplayName);
    }
    name = v;
    mark(HasName);
}

void RowRecord::setDisplayName(const QString &v)
{
    if (v.isSharedWith(name) || v == name) {
        if (has(OwnDisplayName))
            ext().displayName.clear();
        clear(OwnDisplayName);
    } else {
        ext().displayName = v;
        mark(OwnDisplayName);
    }
    mark(HasDisplayName);
}

const QString &RowRecord::displayName() const
{
    static const QString none;
    if (!has(HasDisplayName))
        return none;
    // The own bit is set after ext() has made the block, so m_extra needs no null test.
    return has(OwnDisplayName) ? m_extra->displayName : name;
}

// Any separate display date is dropped, so a caller that wants one calls setDisplayDate after
// this.
void RowRecord::setDate(const QDateTime &v)
{
    date = v;
    if (has(OwnDisplayDate))
        ext().displayDate = QDateTime();
    clear(OwnDisplayDate);
    mark(HasDate);
    mark(HasDisplayDate);
}

void RowRecord::setDisplayDate(const QDateTime &v)
{
    // QDateTime compares instants, so noon UTC equals the same moment in local time although they
    // read differently; the time spec is compared too, to keep such a display date.
    if (has(HasDate) && v == date && v.timeSpec() == date.timeSpec()) {
        if (has(OwnDisplayDate))
            ext().displayDate = QDateTime();
        clear(OwnDisplayDate);
    } else {
        ext().displayDate = v;
        mark(OwnDisplayDate);
    }
    mark(HasDisplayDate);
}

QDateTime RowRecord::displayDate() const
{
    if (!has(HasDisplayDate))
        return {};
    return has(OwnDisplayDate) ? m_extra->displayDate : date;
}

void RowRecord::clearSizeText()
{
    // Own text is held only when a size is set and none of the three bits is; HasSize must
    // therefore still stand when this runs. The bits go as well, since a stale one would win over
    // new text in sizeText().
    if (has(HasSize) && !has(SizeFromRealSize) && !has(SizeIsFolder) && !has(SizeIsLink))
        ext().sizeText.clear();
    clear(SizeFromRealSize);
    clear(SizeIsFolder);
    clear(SizeIsLink);
}

void RowRecord::setSize(const QString &v)
{
    clearSizeText();
    if (v == keys::SizeFolder)
        mark(SizeIsFolder);
    else if (v == keys::SizeLink)
        mark(SizeIsLink);
    else
        ext().sizeText = v;
    mark(HasSize);
}

QString RowRecord::sizeText() const
{
    if (!has(HasSize))
        return {};
    // Worked out at each read, so a later setRealSize changes the text; if no real size was ever
    // set it is that of 0.
    if (has(SizeFromRealSize))
        return convertedSize(double(realSize));
    if (has(SizeIsFolder))
        return keys::SizeFolder;
    if (has(SizeIsLink))
        return keys::SizeLink;
    return m_extra ? m_extra->sizeText : QString();
}

QVariant RowRecord::value(const QString &key) const
{
    using namespace keys;
    if (key == Fpath) return has(HasPath) ? QVariant(pathText()) : QVariant();
    if (key == Fname) return has(HasName) ? QVariant(name) : QVariant();
    if (key == Fdisplayname) return has(HasDisplayName) ? QVariant(displayName()) : QVariant();
    if (key == Fsize) return has(HasSize) ? QVariant(sizeText()) : QVariant();
    if (key == Frealsize) return has(HasRealSize) ? QVariant::fromValue(realSize) : QVariant();
    if (key == Fdate) return has(HasDate) ? QVariant(date) : QVariant();
    if (key == Fdisplaydate) return has(HasDisplayDate) ? QVariant(displayDate()) : QVariant();
    if (key == Ftype) return has(HasType) ? QVariant(type) : QVariant();
    if (key == Fkind) return has(HasKind) ? QVariant(kind) : QVariant();
    if (key == Flink) return has(HasLink) ? QVariant(link()) : QVariant();
    if (key == Icon) return has(HasIcon) ? QVariant(icon) : QVariant();
    if (key == Image) return has(HasImage) ? QVariant(image()) : QVariant();
    if (key == Preview) return has(HasPreview) ? QVariant(preview()) : QVariant();
    if (key == ColorKey) return has(HasColorKey) ? QVariant(int(colorKey)) : QVariant();
    if (key == AcceptDrop) return has(HasAcceptDrop) ? yesNo(acceptDrop) : QVariant();
    if (key == CanEject) return has(HasCanEject) ? yesNo(canEject()) : QVariant();
    if (key == FS) return has(HasFS) ? QVariant::fromValue(fileSystem()) : QVariant();
    if (key == Selector) return has(HasSelector) ? QVariant(selector()) : QVariant();
    if (key == LastDrive) return has(HasLastDrive) ? QVariant(int(lastDrive())) : QVariant();
    return m_extra ? m_extra->others.value(key) : QVariant();
}

// An invalid value removes only a key without a field. For a known key it still marks the field as
// present with an empty, zero or null value, so use removeValue to unset one.
void RowRecord::setValue(const QString &key, const QVariant &v)
{
    using namespace keys;
    if (key == Fpath) setRawPath(v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8());
    else if (key == Fname) setName(v.toString());
    else if (key == Fdisplayname) setDisplayName(v.toString());
    else if (key == Fsize) setSize(v.toString());
    else if (key == Frealsize) setRealSize(v.toULongLong());
    else if (key == Fdate) setDate(v.toDateTime());
    else if (key == Fdisplaydate) setDisplayDate(v.toDateTime());
    else if (key == Ftype) setType(v.toString());
    else if (key == Fkind) setKind(v.toString());
    else if (key == Flink) setLink(v.toString());
    else if (key == Icon) setIcon(v.toString());
    else if (key == Image) setImage(v.toString());
    else if (key == Preview) setPreview(v.value<QImage>());
    else if (key == ColorKey) setColorKey(quint8(v.toInt()));
    else if (key == AcceptDrop) setAcceptDrop(isYes(v));
    else if (key == CanEject) setCanEject(isYes(v));
    else if (key == FS) setFileSystem(v.value<std::shared_ptr<KSFileSystemProtocol>>());
    else if (key == Selector) setSelector(v.toString());
    else if (key == LastDrive) setLastDrive(quint8(v.toInt()));
    else if (v.isValid()) ext().others.insert(key, v);
    else if (m_extra && m_extra->others.contains(key)) ext().others.remove(key);
}

void RowRecord::removeValue(const QString &key)
{
    using namespace keys;
    static const std::pair<const QString *, Field> fieldOf[] = {
        {&Fpath, HasPath}, {&Fname, HasName}, {&Fdisplayname, HasDisplayName}, {&Fsize, HasSize},
        {&Frealsize, HasRealSize}, {&Fdate, HasDate}, {&Fdisplaydate, HasDisplayDate}, {&Ftype, HasType},
        {&Fkind, HasKind}, {&Flink, HasLink}, {&Icon, HasIcon}, {&Image, HasImage}, {&Preview, HasPreview},
        {&ColorKey, HasColorKey}, {&AcceptDrop, HasAcceptDrop}, {&CanEject, HasCanEject}, {&FS, HasFS},
        {&Selector, HasSelector}, {&LastDrive, HasLastDrive}};
    for (const auto &[k, f] : fieldOf) {
        if (*k == key) {
            if (f == HasSize)
                clearSizeText();
            // Only the presence bit goes; a value stored inline stays. A display date that follows
            // the date thus still answers after Fdate is removed.
            clear(f);
            return;
        }
    }
    if (m_extra && m_extra->others.contains(key))
        ext().others.remove(key);
}

QVariantMap RowRecord::toMap() const
{
    QVariantMap m;
    using namespace keys;
    // Preview and FS are left out of the map.
    for (const QString *k : {&Fpath, &Fname, &Fdisplayname, &Fsize, &Frealsize, &Fdate, &Fdisplaydate, &Ftype,
                             &Fkind, &Flink, &Icon, &Image, &ColorKey, &AcceptDrop, &CanEject, &Selector, &LastDrive}) {
        QVariant v = value(*k);
        if (v.isValid())
            m.insert(*k, v);
    }
    if (m_extra)
        for (auto it = m_extra->others.cbegin(); it != m_extra->others.cend(); ++it)
            m.insert(it.key(), it.value());
    return m;
}

RowRecord RowRecord::fromMap(const QVariantMap &map)
{
    RowRecord r;
    // "Fdate" first: it also sets "Fdisplaydate", which the map may override.
    auto d = map.constFind(keys::Fdate);
    if (d != map.cend())
        r.setValue(keys::Fdate, d.value());
    // A size text that followed the real size comes back through setSize as a fixed text.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (it.key() != keys::Fdate)
            r.setValue(it.key(), it.value());
    return r;
}

} // namespace pf
