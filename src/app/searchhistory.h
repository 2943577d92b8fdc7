#pragma once
// The search window's histories in the user defaults: the names and texts
// searched for (text) and the folders searched in (paths, stored as the
// other lists of paths are). A record the window cannot use is left out of
// its field, named at the start like the other lists' records, and kept in
// the file when the window stores its histories again. Any thread.
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace pf {

class UserDefaults;

namespace searchHistory {

inline const QString FileNames = QStringLiteral("SearchDialogFileNames");
inline const QString InPaths = QStringLiteral("SearchDialogInPaths");
inline const QString WithTexts = QStringLiteral("SearchDialogWithTexts");

// Whether a record of a text history (FileNames, WithTexts) can be shown:
// text of a sane length (a huge record would stall every field showing it).
bool usableText(const QVariant &record);
// The texts that name every record of the three histories the window
// cannot use, as the log names them.
QStringList refusedTexts(const UserDefaults &defaults);
// The stored records of key the window cannot use, in their order: they
// are stored again after the window's own.
QVariantList refusedRecords(const UserDefaults &defaults, const QString &key);

} // namespace searchHistory
} // namespace pf
