#pragma once
// The saved form of one side's tabs in the user defaults ("LeftTabs",
// "RightTabs"): an array of tab dictionaries in bar order followed by the
// index of the tab that was current. This file owns that format for the
// whole program and the rules by which a stored set is brought back.
// No widgets: the tab bar turns a restore plan into tabs.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace pf {

class UserDefaults;

namespace tabkeys {
// Keys of a tab dictionary.
inline const QString TabTitle = QStringLiteral("TabTitle");
inline const QString IsLocked = QStringLiteral("IsLocked");
inline const QString RepresentedObject = QStringLiteral("RepresentedObject");
inline const QString ListMode = QStringLiteral("ListMode");
inline const QString Sizes = QStringLiteral("Sizes");
inline const QString SelectorName = QStringLiteral("SelectorName");

// The saved tab lists and "PanefluxSaveTabs": prefs in keys.h.

// Tab notifications (default centre; object: the tab).
inline const QString KSPanefluxTabDidActivate = QStringLiteral("KSPanefluxTabDidActivate");
inline const QString KSPanefluxTabDidDeactivate = QStringLiteral("KSPanefluxTabDidDeactivate");
inline const QString KSPanefluxTabDidClose = QStringLiteral("KSPanefluxTabDidClose");
// (Unmounts: VolumeWatcher::DidUnmount on the workspace centre.)
} // namespace tabkeys

// The panel operation that shows a tab's location. Only these three can be
// stored or restored: a name read from the defaults never picks anything else.
enum class LocationOperation { DisplayLocation, ShowDrives, DisplayArchiveLocation };

QString nameOfLocationOperation(LocationOperation op); // "displayLocation:" …
std::optional<LocationOperation> locationOperationNamed(const QString &name);

// One file tab as stored. `path` is set only when the tab's location is a
// local path (never for the drives list or a place inside a mounted file
// system); it is the folder's exact bytes. In the dictionary a path that is
// UTF-8 is stored as text, as it always was; any other is stored as bytes,
// so that a folder whose name is not text comes back as itself.
struct SavedTab {
    QString title;
    bool locked = false;
    std::optional<QByteArray> path;
    int listMode = 1;
    QVariantMap sizes; // column identifier -> integer width
    std::optional<LocationOperation> operation;

    QVariantMap toDictionary() const;
    // Missing keys take their defaults: empty title, unlocked, list mode 1,
    // no widths. Values of the wrong type count as missing. The path is read
    // from either form (text or bytes); one LocalPath refuses is missing.
    static SavedTab fromDictionary(const QVariantMap &d);
};

// The stored array: the dictionaries, then the current index.
QVariantList savedTabSet(const QList<SavedTab> &tabs, int currentIndex);

// What a restore brings back.
struct RestorePlan {
    bool stored = false;   // a set was found under the key
    QList<SavedTab> tabs;  // restorable tabs in bar order; empty: one drives-list tab
    int currentIndex = 0;  // within tabs (0 when out of range)
};

// Follows the restore rules: only the first `amount` stored tabs are
// looked at when amount > 0; a tab is skipped when nothing exists at its
// path (or it has none) or its location operation is not one of the
// three. A tab whose stored path is no absolute path (a NUL byte, relative,
// longer than PATH_MAX, not valid in its record form) is skipped too, and
// logged by name; `refused`, when given, receives those texts. `exists`
// answers whether an item exists at a path (the real file system when
// empty).
RestorePlan planRestore(const QVariant &stored, int amount,
                        const std::function<bool(const QByteArray &)> &exists = {},
                        QStringList *refused = nullptr);

// The stored tab records planRestore refuses for their path, in stored
// order. A save keeps them after its tabs: the user may mend them in the
// file, and nothing stored is lost unasked.
QVariantList refusedTabRecords(const QVariant &stored);
// What is wrong with each of them, for the start to say once; key names
// the side ("LeftTabs").
QStringList refusedTabTexts(const QVariant &stored, const QString &key);

// How many tabs the main window restores per side: 0 (all) while
// "PanefluxSaveTabs" is YES or missing, 1 when it is NO.
int restoreAmount(const UserDefaults &defaults);

// True when path lies on the volume mounted at devicePath: the same path or
// a path below it, compared component by component (so "/media/X" does not
// hold "/media/Xtra").
bool isPathOnVolume(const QByteArray &path, const QByteArray &devicePath);

} // namespace pf
