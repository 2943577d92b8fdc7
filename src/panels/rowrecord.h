#pragma once
// The record behind one panel row, and the listing record a file system
// answers (the same type). Every field may be missing; `has()` tells which
// are set, so the panel can fill in what a listing left out. The key
// strings in keys.h name the fields for columns and storage.
//
// Paths are bytes: "Fpath" is kept as the folder part (shared by every row
// of one listing) and the last component, each as the exact bytes on disk;
// rawPath() joins them. Inside a mounted file system the bytes are those
// the file system's own path text stands for (fsPath()). "Fname" and "Fdisplayname" are text
// for showing and sorting only, never turned back into a path.
//
// Memory: a panel may hold 100,000 of these, so the fields every row has are
// inline and the rare ones ("Flink", "im", "pr", "Selector", "CanEject",
// "LastDrive", keys of other subsystems) live in one shared block made on
// first use; read them with their accessors. So do a display name other
// than the name, a display date other than the date and a size text other
// than "--", "lnk" or the text of "Frealsize": most rows keep none of them. Strings
// that many rows share (types, kinds, icon names, the size texts "--",
// "lnk") are implicitly shared QStrings, so they cost no memory per row.
#include "keys.h"

#include "base/filenames.h"

#include <QDateTime>
#include <QImage>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>
#include <QVariant>
#include <memory>

namespace pf {

class KSFileSystemProtocol;

// The rarely set fields of a RowRecord (copied on write).
struct RowRecordExtra : QSharedData {
    QString displayName;   // "Fdisplayname" when it is not the name
    QString sizeText;      // "Fsize" when it is none of the common texts
    QDateTime displayDate; // "Fdisplaydate" when it is not the date
    QString link;          // "Flink"
    QString image;         // "im"
    QImage preview;        // "pr"
    QString selector;      // "Selector"
    bool canEject = false; // "CanEject"
    quint8 lastDrive = 0;  // "LastDrive"
    QVariantMap others;    // keys this record type has no field for
};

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
        // "Fsize" is the size text of "Frealsize", made when it is read
        // (setSizeFromRealSize); `size` is then empty.
        SizeFromRealSize = 1u << 19,
        // Where the display name, display date and size text are kept.
        OwnDisplayName = 1u << 20,  // in the shared block; otherwise the name
        OwnDisplayDate = 1u << 21,  // in the shared block; otherwise the date
        SizeIsFolder = 1u << 22,    // "--"
        SizeIsLink = 1u << 23,      // "lnk"
        // The item the row stood for is no longer there (a search result
        // deleted since): the row keeps its path, but shows no size and no
        // date, and none is made up for it.
        Gone = 1u << 24,
    };

    QByteArray folder;     // "Fpath" up to and with its last "/" (shared by siblings)
    QByteArray leaf;       // "Fpath" after its last "/": the name's exact bytes
    QString name;          // "Fname"
    quint64 realSize = 0;  // "Frealsize"
    QDateTime date;        // "Fdate"
    QString type;          // "Ftype"
    QString kind;          // "Fkind"
    QString icon;          // "i": an icon-theme name (a MIME icon name)
    std::shared_ptr<KSFileSystemProtocol> fs; // "FS"
    quint32 fields = 0;    // which fields are present
    quint8 colorKey = 0;   // "ColorKey": label number in bits 1..3
    bool acceptDrop = false; // "AcceptDrop" YES/NO

    bool has(Field f) const { return (fields & f) != 0; }
    void mark(Field f) { fields |= f; }
    void clear(Field f) { fields &= ~quint32(f); }

    // The exact bytes of "Fpath".
    QByteArray rawPath() const { return folder.isEmpty() ? leaf : leaf.isEmpty() ? folder : folder + leaf; }
    // Whether rawPath() is path, without joining it.
    bool hasRawPath(QByteArrayView path) const
    {
        return path.size() == folder.size() + leaf.size() && path.startsWith(folder) && path.endsWith(leaf);
    }
    void setRawPath(const QByteArray &v);
    // folderWithSlash: the folder ending in "/" (or empty); shared as it is.
    void setRawPath(const QByteArray &folderWithSlash, const QByteArray &name)
    {
        folder = folderWithSlash;
        leaf = name;
        mark(HasPath);
    }
    // "Fpath" as text to show (undecodable bytes visible as escapes).
    QString pathText() const;
    // A mounted file system's path (its text, exactly as it gave it). A
    // name that is not UTF-8 (an archive's) is such text with each other
    // byte as the lone surrogate U+DC00 + byte (fileNames::editableText):
    // the bytes and the text turn into each other without loss.
    QString fsPath() const { return fileNames::editableText(rawPath()); }
    void setFsPath(const QString &v) { setRawPath(fileNames::bytesOfEditableText(v)); }
    // A display name that follows the name keeps what it showed when the name changes.
    void setName(const QString &v);
    void setDisplayName(const QString &v);
    // "Fdisplayname" (empty when missing).
    const QString &displayName() const;
    void setSize(const QString &v);
    // "Fsize" follows "Frealsize" as its size text (no string kept per row).
    void setSizeFromRealSize() { clearSizeText(); mark(HasSize); mark(SizeFromRealSize); }
    void setRealSize(quint64 v) { realSize = v; mark(HasRealSize); }
    // Setting "Fdate" also sets "Fdisplaydate".
    void setDate(const QDateTime &v);
    void setDisplayDate(const QDateTime &v);
    // "Fdisplaydate" (invalid when missing).
    QDateTime displayDate() const;
    void setType(const QString &v) { type = v; mark(HasType); }
    void setKind(const QString &v) { kind = v; mark(HasKind); }
    void setLink(const QString &v) { ext().link = v; mark(HasLink); }
    void setIcon(const QString &v) { icon = v; mark(HasIcon); }
    void setImage(const QString &v) { ext().image = v; mark(HasImage); }
    void setPreview(const QImage &v) { ext().preview = v; mark(HasPreview); }
    void setColorKey(quint8 v) { colorKey = v; mark(HasColorKey); }
    void setAcceptDrop(bool v) { acceptDrop = v; mark(HasAcceptDrop); }
    void setCanEject(bool v) { ext().canEject = v; mark(HasCanEject); }
    void setFileSystem(std::shared_ptr<KSFileSystemProtocol> v) { fs = std::move(v); mark(HasFS); }
    void setSelector(const QString &v) { ext().selector = v; mark(HasSelector); }
    void setLastDrive(quint8 v) { ext().lastDrive = v; mark(HasLastDrive); }

    // The size column's text: "Fsize" as set, or the size text of "Frealsize".
    QString sizeText() const;
    QString link() const { return m_extra ? m_extra->link : QString(); }
    QString image() const { return m_extra ? m_extra->image : QString(); }
    QImage preview() const { return m_extra ? m_extra->preview : QImage(); }
    std::shared_ptr<KSFileSystemProtocol> fileSystem() const { return fs; }
    QString selector() const { return m_extra ? m_extra->selector : QString(); }
    bool canEject() const { return m_extra && m_extra->canEject; }
    quint8 lastDrive() const { return m_extra ? m_extra->lastDrive : 0; }
    // Whether the record holds values of keys it has no field for.
    bool hasOtherValues() const { return m_extra && !m_extra->others.isEmpty(); }

    // Generic access by key string (columns, plug-ins, tests). A missing
    // field answers an invalid QVariant. Keys without a field of their own
    // are kept as they are (other subsystems' rows carry their own keys).
    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &v);
    void removeValue(const QString &key);
    // The record as a map of its present keys (drag data, plug-ins).
    QVariantMap toMap() const;
    static RowRecord fromMap(const QVariantMap &map);

private:
    RowRecordExtra &ext();
    void clearSizeText();
    QSharedDataPointer<RowRecordExtra> m_extra;
};

} // namespace pf
