#include "rowrecord.h"
#include "ksfilesystemprotocol.h"

namespace pf {

QVariant RowRecord::value(const QString &key) const
{
    using namespace keys;
    if (key == Fpath) return has(HasPath) ? QVariant(path) : QVariant();
    if (key == Fname) return has(HasName) ? QVariant(name) : QVariant();
    if (key == Fdisplayname) return has(HasDisplayName) ? QVariant(displayName) : QVariant();
    if (key == Fsize) return has(HasSize) ? QVariant(size) : QVariant();
    if (key == Frealsize) return has(HasRealSize) ? QVariant::fromValue(realSize) : QVariant();
    if (key == Fdate) return has(HasDate) ? QVariant(date) : QVariant();
    if (key == Fdisplaydate) return has(HasDisplayDate) ? QVariant(displayDate) : QVariant();
    if (key == Ftype) return has(HasType) ? QVariant(type) : QVariant();
    if (key == Fkind) return has(HasKind) ? QVariant(kind) : QVariant();
    if (key == Flink) return has(HasLink) ? QVariant(link) : QVariant();
    if (key == Icon) return has(HasIcon) ? QVariant(icon) : QVariant();
    if (key == Image) return has(HasImage) ? QVariant(image) : QVariant();
    if (key == Preview) return has(HasPreview) ? QVariant(preview) : QVariant();
    if (key == ColorKey) return has(HasColorKey) ? QVariant(int(colorKey)) : QVariant();
    if (key == AcceptDrop) return has(HasAcceptDrop) ? QVariant(acceptDrop ? QStringLiteral("YES") : QStringLiteral("NO")) : QVariant();
    if (key == CanEject) return has(HasCanEject) ? QVariant(canEject ? QStringLiteral("YES") : QStringLiteral("NO")) : QVariant();
    if (key == Selector) return has(HasSelector) ? QVariant(selector) : QVariant();
    if (key == LastDrive) return has(HasLastDrive) ? QVariant(int(lastDrive)) : QVariant();
    return {};
}

void RowRecord::setValue(const QString &key, const QVariant &v)
{
    using namespace keys;
    if (key == Fpath) setPath(v.toString());
    else if (key == Fname) setName(v.toString());
    else if (key == Fdisplayname) setDisplayName(v.toString());
    else if (key == Fsize) setSize(v.toString());
    else if (key == Frealsize) setRealSize(v.toULongLong());
    else if (key == Fdate) setDate(v.toDateTime());
    else if (key == Fdisplaydate) { displayDate = v.toDateTime(); mark(HasDisplayDate); }
    else if (key == Ftype) setType(v.toString());
    else if (key == Fkind) setKind(v.toString());
    else if (key == Flink) setLink(v.toString());
    else if (key == Icon) setIcon(v.toString());
    else if (key == Image) setImage(v.toString());
    else if (key == Preview) setPreview(v.value<QImage>());
    else if (key == ColorKey) setColorKey(quint8(v.toInt()));
    else if (key == AcceptDrop) setAcceptDrop(v.toString() == QLatin1String("YES") || (v.typeId() == QMetaType::Bool && v.toBool()));
    else if (key == CanEject) setCanEject(v.toString() == QLatin1String("YES") || (v.typeId() == QMetaType::Bool && v.toBool()));
    else if (key == Selector) setSelector(v.toString());
    else if (key == LastDrive) setLastDrive(quint8(v.toInt()));
}

QVariantMap RowRecord::toMap() const
{
    QVariantMap m;
    using namespace keys;
    for (const QString *k : {&Fpath, &Fname, &Fdisplayname, &Fsize, &Frealsize, &Fdate, &Fdisplaydate, &Ftype,
                             &Fkind, &Flink, &Icon, &Image, &ColorKey, &AcceptDrop, &CanEject, &Selector, &LastDrive}) {
        QVariant v = value(*k);
        if (v.isValid())
            m.insert(*k, v);
    }
    return m;
}

} // namespace pf
