#pragma once
// The record behind one panel row, and the listing record a file system
// answers (the same type). Every field may be missing; `has()` tells which
// are set, so the panel can fill in what a listing left out. The key
// strings in keys.h name the fields for columns and storage.
#include "keys.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QVariant>
#include <memory>

namespace pf {

class KSFileSystemProtocol;

struct RowRecord {
    enum Field : quint32 {
        HasPath = 1u << 0,
        HasName = 1u << 1,
        HasDisplayName = 1u << 2,
        HasSize = 1u << 3,
        HasRealSize = 1u << 4,
        HasDate = 1u << 5,
        HasDisplayDate = 1u << 6,
        HasType = 1u << 7,
        HasKind = 1u << 8,
        HasLink = 1u << 9,
        HasIcon = 1u << 10,
        HasImage = 1u << 11,
        HasPreview = 1u << 12,
        HasColorKey = 1u << 13,
        HasAcceptDrop = 1u << 14,
        HasCanEject = 1u << 15,
        HasFS = 1u << 16,
        HasSelector = 1u << 17,
        HasLastDrive = 1u << 18,
    };

    QString path;          // "Fpath"
    QString name;          // "Fname"
    QString displayName;   // "Fdisplayname"
    QString size;          // "Fsize": size text, "--", "lnk", "app"
    quint64 realSize = 0;  // "Frealsize"
    QDateTime date;        // "Fdate"
    QDateTime displayDate; // "Fdisplaydate"
    QString type;          // "Ftype"
    QString kind;          // "Fkind"
    QString link;          // "Flink"
    QString icon;          // "i": an icon-theme name (or a MIME icon name)
    QString image;         // "im": a named image shown instead of the icon
    QImage preview;        // "pr": thumbnail, at most 48 pixels on its longer side
    std::shared_ptr<KSFileSystemProtocol> fs; // "FS"
    QString selector;      // "Selector"
    quint8 colorKey = 0;   // "ColorKey": label number in bits 1..3
    bool acceptDrop = false; // "AcceptDrop" YES/NO
    bool canEject = false;   // "CanEject" YES
    quint8 lastDrive = 0;    // "LastDrive"
    quint32 fields = 0;      // which of the above are present

    bool has(Field f) const { return (fields & f) != 0; }
    void mark(Field f) { fields |= f; }
    void clear(Field f) { fields &= ~quint32(f); }

    void setPath(const QString &v) { path = v; mark(HasPath); }
    void setName(const QString &v) { name = v; mark(HasName); }
    void setDisplayName(const QString &v) { displayName = v; mark(HasDisplayName); }
    void setSize(const QString &v) { size = v; mark(HasSize); }
    void setRealSize(quint64 v) { realSize = v; mark(HasRealSize); }
    // Setting "Fdate" also sets "Fdisplaydate".
    void setDate(const QDateTime &v) { date = v; displayDate = v; mark(HasDate); mark(HasDisplayDate); }
    void setType(const QString &v) { type = v; mark(HasType); }
    void setKind(const QString &v) { kind = v; mark(HasKind); }
    void setLink(const QString &v) { link = v; mark(HasLink); }
    void setIcon(const QString &v) { icon = v; mark(HasIcon); }
    void setImage(const QString &v) { image = v; mark(HasImage); }
    void setPreview(const QImage &v) { preview = v; mark(HasPreview); }
    void setColorKey(quint8 v) { colorKey = v; mark(HasColorKey); }
    void setAcceptDrop(bool v) { acceptDrop = v; mark(HasAcceptDrop); }
    void setCanEject(bool v) { canEject = v; mark(HasCanEject); }
    void setFileSystem(std::shared_ptr<KSFileSystemProtocol> v) { fs = std::move(v); mark(HasFS); }
    void setSelector(const QString &v) { selector = v; mark(HasSelector); }
    void setLastDrive(quint8 v) { lastDrive = v; mark(HasLastDrive); }

    // Generic access by key string (columns, plug-ins, tests). A missing
    // field answers an invalid QVariant.
    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &v);
    // The record as a map of its present keys (drag data, plug-ins).
    QVariantMap toMap() const;
};

} // namespace pf
