#pragma once
// The path a mounted file system (an archive, a server session, a plug-in's)
// is given for bytes: the form its rows carry (RowRecord::fsPath), valid
// UTF-8 decoded and every other byte kept as a character of its own
// (fileNames::editableText), which the file system turns back into the same
// bytes. Every path made from bytes for such a file system goes through
// here, so it names the item the bytes name and never the look-alike a
// lossy decoding would (QString::fromUtf8 makes "\xff" into U+FFFD, the
// name of another entry). Any thread.
#include "filenames.h"

namespace pf::fileNames {

inline QString fileSystemPath(const QByteArray &bytes) { return editableText(bytes); }

} // namespace pf::fileNames
