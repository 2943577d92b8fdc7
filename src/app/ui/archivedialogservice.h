#pragma once
// The Compress and Decompress commands' hand-off: the Compress dialog, and
// unpacking the first selected archive into a new folder beside it with the
// class the plug-in host chooses. Main thread only.
#include "services/commandservices.h"

namespace pf {

class ArchiveDialogService final : public ArchiveDialogs {
public:
    using ArchiveDialogs::compress;
    using ArchiveDialogs::decompress;
    void compress(const QList<QByteArray> &paths) override;
    void decompress(const QList<QByteArray> &paths) override;
};

} // namespace pf
