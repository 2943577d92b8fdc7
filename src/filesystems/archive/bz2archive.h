#pragma once
// bzip2 files shown as a folder holding one file. bzip2 stores neither a
// name nor a size, so the entry is named after the archive and shows the
// archive's own size and date. Every stream of the file is read out, so
// files written by parallel compressors or joined with cat extract whole.
#include "ksarchive.h"

#include <functional>

namespace pf {

class BZ2Archive : public KSArchive {
public:
    static QStringList formats() { return {QStringLiteral("bz"), QStringLiteral("bz2"), QStringLiteral("tbz")}; }
    static QString defaultExtension() { return QStringLiteral("bz2"); }

    // The record shows the archive file's size and date as they are now.
    std::optional<ArchiveItem> readRecord(int node) const override;

    // Bits of the file that the block reader takes for block marks besides
    // those it finds, as the same 48 bits inside a block's data would be
    // (tests).
    void setFalseBlockMarks(std::vector<quint64> bits) { m_falseMarks = std::move(bits); }

protected:
    Result<void> loadDirectoryTree() override;
    // The transfer counter counts compressed bytes read, matching the size
    // the record shows.
    int writeContents(const ArchiveItem &item, Sink &out, TransferCounter *callBack) override;
    bool recordsAreLive() const override { return true; }
    mode_t extractedMode(const ArchiveItem &) const override;
    qint64 extractedTime(const ArchiveItem &item) const override;

private:
    friend class KSArchive;
    BZ2Archive() = default;

    // Decodes the streams from the file offset from to the end on this
    // thread, leaving out the first skip bytes they give.
    int readStreams(quint64 from, quint64 skip, Sink &out, const std::function<void(quint64)> &progress);

    std::vector<quint64> m_falseMarks;
};

} // namespace pf
