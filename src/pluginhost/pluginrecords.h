#pragma once
// Reading the plug-in registry back from the user defaults. The stored
// values are outside input (the settings file can be edited or damaged):
// every reader checks types, skips what does not fit with a log line
// (pf.pluginhost) and never fails.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace pf::PluginRecords {

// "PanefluxPlugIns": the entries whose key and value are texts.
QVariantMap pluginsDictionary(const QVariant &stored);
// A record array: the elements that are dictionaries, in order.
QList<QVariantMap> records(const QVariant &stored, const QString &what);
// "PanefluxLegacyPlugIns": the elements that are texts.
QStringList texts(const QVariant &stored, const QString &what);

// A stored truth value: a number or a boolean; anything else is `fallback`.
bool truthValue(const QVariant &v, bool fallback);
// A text value, or an empty one for anything that is not a text.
QString text(const QVariant &v);
// The lower-cased texts of a "Formats" array (non-texts skipped).
QStringList formats(const QVariant &v);

// A send-to entry or item with the three texts "Identifier", "Name" and
// "ParamString".
bool isValidSendToEntry(const QVariantMap &entry);

// The last path component ("a/b.bundle/" -> "b.bundle").
QString lastComponent(const QString &path);

} // namespace pf::PluginRecords
