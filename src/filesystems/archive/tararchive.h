#pragma once
// tar archives (v7, ustar, GNU and pax): the 512-byte headers are walked
// from the start, each next header looked for where the previous entry's
// data ends (rounded up to 512 bytes) and, when none is there, searched for
// byte by byte with a running checksum. Long names and links (GNU 'L' and
// 'K', pax path and linkpath), the ustar name prefix, pax sizes and times
// and base-256 numbers are read, so archives of today's tools show their
// real names and sizes.
#include "ksarchive.h"

#include <QSet>
#include <optional>

namespace pf {

class TARArchive : public KSArchive, public KSSharedData {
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

    // Whether the tar at path ends as a whole tar ends (its last item
    // whole, then the end-of-archive marker), as the panel finds it when it
    // opens the archive: nothing when it does, otherwise the panel's text.
    // Opened without a word; an archive the reader cannot list at all is
    // not judged here (nothing). The text names the archive archiveName.
    static std::optional<QString> damageIn(const QString &path, const QString &archiveName);
    // The panel's texts about a tar that ends early, for an archive of
    // that name.
    static QString truncatedText(const QString &archiveName);
    static QString endsEarlyText(const QString &archiveName);

    QString sharedDataPath(const QString &path) override;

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

    // The node of the regular file a hard-link record names; -1 when it
    // names none.
    int hardLinkTarget(const ArchiveItem &item) const;

    // The nodes hard links name, gathered at the first question.
    std::optional<QSet<int>> m_linkTargets;
    bool m_hasMagic = false; // a header with a magic was met: later headers need one too
    enum class Damage { None, Truncated, EndsEarly };
    Damage m_damage = Damage::None; // how the archive is not whole, once opened
};

// The same judgement over a tar read once from its start to its end (what a
// decompressor gives out of a .tgz or a .tbz): the headers are walked as
// the reader walks them, each item's data passed over. Not thread-safe.
class TarStreamCheck {
public:
    // The next bytes of the tar.
    void feed(const uchar *data, size_t size);
    // After the last bytes: nothing when the tar is whole, otherwise the
    // panel's text for an archive of that name. Bytes that are no header
    // where one belongs end the walk without a judgement, as in the reader.
    std::optional<QString> damage(const QString &archiveName) const;

private:
    void header();
    uchar m_block[512];
    size_t m_have = 0;      // bytes of m_block filled
    quint64 m_skip = 0;     // data (and padding) of the current item still to pass over
    quint64 m_dataLeft = 0; // of m_skip, the item's data proper
    QByteArray m_pax;       // an extended header's data being gathered
    bool m_gatherPax = false;
    std::optional<quint64> m_paxSize;
    int m_entries = 0;
    bool m_endMarker = false;
    bool m_lost = false; // no header where one belongs: no judgement
};

} // namespace pf
