#pragma once
// The compressed database (iTunesCDB): the database record's header as it
// stands (tag, header length and the rest of the header), followed by a
// zlib stream of everything after it. Inflating answers the plain
// database. The header length must cover the tag and itself and lie inside
// the input; the output is capped, and a stream that is cut short, damaged
// or followed by more than the cap allows is an error.
#include "base/result.h"

#include <QByteArray>

namespace pf::tunedeck {

// The largest plain database an inflation produces.
constexpr qint64 kMaxInflatedBytes = qint64(512) << 20;

Result<QByteArray> inflateCompressedDatabase(const QByteArray &compressed, qint64 maxOutput = kMaxInflatedBytes);

} // namespace pf::tunedeck
