#pragma once
// Paths for the parts that still take a path as text (the viewer, the
// editor, plug-ins, other applications). A local path whose bytes survive
// the locale's decoding and encoding is handed on as its text. Any other
// one (a Latin-1 or Shift JIS name on a UTF-8 system, a lone "\xff") has no
// text that names it: it is reached through an alias instead, a symbolic
// link named with the item's display text in a private folder of this
// process, pointing at the exact bytes. Reading through the alias reads the
// item; the editor saves through it to the item (it writes the link's
// target); a text that comes back (from a plug-in) is turned into the
// item's bytes by bytesOf(). Any thread; the aliases go when the process
// ends.
#include <QByteArray>
#include <QString>

namespace pf::textPaths {

// The path's text when that text names it exactly, else a null string.
QString exactText(const QByteArray &path);

// A text that reaches the item at path: its exact text, or an alias to it
// (null when the alias could not be made; the reason is logged).
QString forOpening(const QByteArray &path);

// A text through which a file can be made at path (a save's destination,
// which may not exist yet): its exact text, or the alias of its folder
// followed by its name, so that what is written lands in the folder
// itself. Null when the name itself is not text or no alias could be made.
QString forWriting(const QByteArray &path);

// The bytes a text given back names: an alias made here answers its item
// (also for a path below an aliased folder); any other text is encoded the
// way the locale's file names are.
QByteArray bytesOf(const QString &text);

// The item a path reaches through an alias made here (also a path below an
// aliased folder), by its bytes; any other path as it is.
QByteArray itemOf(const QByteArray &path);

} // namespace pf::textPaths
