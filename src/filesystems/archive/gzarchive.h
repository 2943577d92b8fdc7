#pragma once
// gzip files (RFC 1952) shown as a folder holding one file: the
// decompressed contents. Every member of the file is read out, so files
// written by parallel compressors or joined with cat extract whole.
#include "ksarchive.h"

#include <functional>

namespace pf {

class GZArchive : public KSArchive {
public:
    static QStringList formats() { return {QStringLiteral("gz"), QStringLiteral("tgz")}; }
    static QString defaultExtension() { return QStringLiteral("gz"); }

    // One member's header.
    struct Header {
        quint8 method = 0;
        quint8 flags = 0;
        quint32 mtime = 0;       // "MTime"
        quint8 extraFlags = 0;   // "ExtraFlags"
        quint8 os = 0;           // "TypeOfOS"
        quint16 extraLength = 0; // "ExtraLen"
        quint16 headerCrc = 0;   // "CRC_16"
        bool hasName = false;
        QString name;            // "OriginalName" as stored
        quint64 dataOffset = 0;  // "compressedDataOffset"
    };
    // Reads the member header at offset; the error says what is wrong.
    static Result<Header> readHeader(const ArchiveFile &file, quint64 offset);

    // How inflating the members from the first one's data on ended.
    enum class Inflated {
        Whole,      // every member ended and matched its trailer
        EndsEarly,  // the file ends inside a member (cut short)
        Corrupted,  // data that does not inflate, or a trailer's size that disagrees
        CrcError,   // a member's CRC-32 disagrees with its trailer
        Aborted,    // the abort flag was set
        OutputFailed, // the consumer of the bytes refused them
    };

protected:
    Result<void> loadDirectoryTree() override;
    int writeContents(const ArchiveItem &item, Sink &out, TransferCounter *callBack) override;
    mode_t extractedMode(const ArchiveItem &) const override { return m_archiveMode; }
    qint64 extractedTime(const ArchiveItem &item) const override { return item.mtime; }

private:
    friend class KSArchive;
    GZArchive() = default;

    // Inflates every member, handing each produced chunk to `produced`
    // (false stops). `total` counts the bytes produced.
    Inflated inflateMembers(quint64 dataOffset,
                            const std::function<bool(const uchar *, size_t)> &produced, quint64 &total) const;

    mode_t m_archiveMode = 0644; // the archive file's own permissions
};

// The name of the single entry of a gzip or bzip2 file that stores none:
// the archive's name without its last extension, with ".tar" added for the
// tar-holding extensions given.
QString entryNameFromArchive(const QString &archivePath, const QStringList &tarExtensions);

} // namespace pf
