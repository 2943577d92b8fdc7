#pragma once
// Deletes the selected items of a panel that shows a mounted file system,
// inside that file system: folders are emptied entry by entry, depth first,
// and then deleted. Nothing goes to a Trash. Always asks first.
//
// A listed name that is empty, ".", "..", or holds "/" or NUL is skipped
// with a prompt: a path is only ever the listed folder joined with one
// checked name, so a listing can never steer a deletion outside the
// selection. Stop leaves the folder being emptied and every later item; the
// alert after it says how many items were deleted and what remains.
//
// Threads: as Operation.
#include "operation.h"

namespace pf {

class FSDelete : public Operation {
    Q_OBJECT
public:
    explicit FSDelete(QObject *parent = nullptr);

    // The confirmation's second line: each item's name in double quotes,
    // separated by ", ".
    static QString confirmationList(const QStringList &paths);
    // The alert after a Stop: how many items were deleted, the selected
    // folder that stays (when one was being emptied) with how many items
    // are left in it, how many selected items were not reached.
    static QString stoppedDeleteText(quint64 deleted, const QString &folder, quint64 leftIn, quint64 notReached);

protected:
    QString windowTitle() const override;
    void promtFunction() override;
    void run() override;
    void tryList() override;

    void mainThreadCancel() override;

    // True when the item is gone. top: a selected folder (a Stop while it
    // is being emptied notes how many of its items are left).
    bool recursiveDelete(const QString &folder, bool top = false);
    bool operationOnFile(const QString &path);
    void cannotDelete(const QString &path, bool folder);
    void badName(const QString &folder, const QString &name);
    // Puts the session back in the folder it was in before the walk, or the
    // nearest existing one above it.
    static void restoreCurrentDirectory(const FileSystemRef &fs, const QString &folder);

    QString m_currentDirectory; // worker
    // What a Stop left, said after the run: items deleted, the selected
    // folder being emptied and how many of its items are left in it, the
    // selected items not reached.
    quint64 m_deleted = 0;      // worker
    QString m_stoppedIn;        // worker
    quint64 m_leftIn = 0;       // worker
    quint64 m_notReached = 0;   // worker
    QString m_stoppedText;      // worker; read by the end step
    bool m_hasSuccess = false;  // worker
    int m_cantdeletefolder = 0; // worker
    int m_badName = 0;          // worker
};

} // namespace pf
