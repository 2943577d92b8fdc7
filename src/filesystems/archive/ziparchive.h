#pragma once
// ZIP archives: the end record (and its ZIP64 form) leads to the central
// directory, which gives every entry's name, sizes, CRC-32, method, date
// and attributes; the local header is read only to find an entry's data.
// Stored and deflated entries are read out, also when protected with the
// traditional encryption; the password is asked once per archive and kept
// only while the archive object lives.
#include "ksarchive.h"

namespace pf {

class ZIPArchive : public KSArchive {
public:
    QString displayTextFor(const QString &name, const ArchiveItem *record) const override;
    ~ZIPArchive() override;

    static QStringList formats() { return {QStringLiteral("zip")}; }
    static QString defaultExtension() { return QStringLiteral("zip"); }

    struct EndRecord {
        quint64 position = 0;      // of the end record
        quint64 centralStart = 0;  // "centralStart"
        quint64 centralSize = 0;
        quint64 centralRecords = 0; // "centralRecords" (the walk follows signatures; a different count means damage)
        bool zip64 = false;         // the values come from the ZIP64 end record
    };
    // Finds the end record within the last 65,557 bytes (a comment of up to
    // 65,535 bytes), with the ZIP64 record when there is one.
    Result<EndRecord> loadCentralEnd() const;

    // The folder test: a trailing "/", the DOS directory attribute, or a
    // Unix directory mode on entries made on Unix-like hosts.
    static bool isDirectory(quint16 versionMadeBy, quint32 externalAttributes, const QString &name);

    // What Decompress asks before its tool unpacks a ZIP, which would say
    // nothing useful about either: why the archive cannot be read whole
    // (the panel's words), or that its items are protected with a password,
    // which the tool cannot be given. The texts name the archive archiveName.
    static Result<void> checkBeforeUnpacking(const QString &path, const QString &archiveName);

protected:
    Result<void> loadDirectoryTree() override;
    int writeContents(const ArchiveItem &item, Sink &out, TransferCounter *callBack) override;
    mode_t extractedMode(const ArchiveItem &item) const override;
    // An entry holding a symbolic link (Unix mode S_IFLNK) becomes a link.
    int getFileFromArchive(const ArchiveItem &item, const QString &local, TransferCounter *callBack) override;

private:
    friend class KSArchive;
    ZIPArchive() = default;

    // Asks for the password when none is kept and checks it against the
    // entry's encryption header. Answers the password bytes, or an error
    // whose code is the transfer answer.
    Result<QByteArray> passwordFor(const ArchiveItem &item, const uchar header[12]);
    // A password that passed the header check but does not decrypt the data.
    int wrongPassword();

    std::mutex m_passwordMutex;
    QByteArray m_password; // UTF-8; guarded by m_passwordMutex; wiped when forgotten
    bool m_hasPassword = false;
};

} // namespace pf
