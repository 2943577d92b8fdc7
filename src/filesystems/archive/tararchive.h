#pragma once
// tar archives (v7, ustar, GNU and pax): the 512-byte headers are walked
// from the start, each next header looked for where the previous entry's
// data ends (rounded up to 512 bytes) and, when none is there, searched for
// byte by byte with a running checksum. Long names and links (GNU 'L' and
// 'K', pax path and linkpath), the ustar name prefix, pax sizes and times
// and base-256 numbers are read, so archives of today's tools show their
// real names and sizes.
#include "ksarchive.h"

#include <optional>

namespace pf {

class TARArchive : public KSArchive {
public:
    static QStringList formats() { return {QStringLiteral("tar")}; }
    static QString defaultExtension() { return QStringLiteral("tar"); }

    // A numeric header field: octal text (leading blanks, ending at a blank
    // or NUL; an empty field is 0) or the base-256 form (first byte with the
    // high bit set). Nothing when the value does not fit.
    static std::optional<qint64> parseNumber(const uchar *field, size_t len);
    // The header checksum (stored octal) matches the block's sum, counted
    // with the checksum field as blanks, unsigned or signed.
    static bool checksumMatches(const uchar *block);

protected:
    Result<void> loadDirectoryTree() override;
    int writeContents(const ArchiveItem &item, Sink &out, TransferCounter *callBack) override;
    int getFileFromArchive(const ArchiveItem &item, const QString &local, TransferCounter *callBack) override;
    qint64 extractedTime(const ArchiveItem &item) const override { return item.mtime; }

private:
    friend class KSArchive;
    TARArchive() = default;

    // Byte-by-byte search for the next header from `from`; nothing at the
    // end of the file.
    std::optional<quint64> searchHeader(quint64 from) const;

    bool m_hasMagic = false; // a header with a magic was met: later headers need one too
};

} // namespace pf
