#pragma once
// The only way a name that came from outside (an archive entry, a server
// listing, a music database) becomes a local path. Refuses empty names,
// absolute names, NUL, and any ".." component; "." and empty components are
// dropped ("./a//b" joins as "a/b"). The result always lies below root.
#include "result.h"

namespace pf {

Result<QString> safeJoin(const QString &root, const QString &name);
// A single file name (no "/"), as for a server's listing entry.
bool isSafeFileName(const QString &name);

} // namespace pf
