#pragma once
// The private per-user temporary folder: $XDG_RUNTIME_DIR/paneflux, else
// /tmp/paneflux-$UID, created 0700 and checked to be ours (owner, mode, not
// a link) before use. Files viewed or edited from archives and servers and
// the listing cache live below it.
#include "result.h"

namespace pf {

Result<QString> privateTempDir();
// A fresh private sub-folder (mkdtemp) below privateTempDir().
Result<QString> makePrivateSubdir(const QString &prefix);

} // namespace pf
