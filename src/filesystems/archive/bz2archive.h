#pragma once
// bzip2 files shown as a folder holding one file. bzip2 stores neither a
// name nor a size, so the entry is named after the archive and shows the
// archive's own size and date. Every stream of the file is read out, so
// files written by parallel compressors or joined with cat extract whole.
#include "ksarchive.h"

namespace pf {

class BZ2Archive : public KSArchive {
public:
    static QStringList formats() { return {QStringLiteral("bz"), QStringLiteral("bz2"), QStringLiteral("tbz")}; }
    static QString defaultExtension() { return QStringLiteral("bz2"); }

    // The record shows the archive file's size and date as they are now.
    std::optional<ArchiveItem> readRecord(int node) const override;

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
};

} // namespace pf
