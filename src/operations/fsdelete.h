#pragma once
// Deletes the selected items of a panel that shows a mounted file system,
// inside that file system: folders are emptied entry by entry, depth first,
// and then deleted. Nothing goes to a Trash. Always asks first.
//
// A listed name that is empty, ".", "..", or holds "/" or NUL is skipped
// with a prompt: a path is only ever the listed folder joined with one
// checked name, so a listing can never steer a deletion outside the
// selection. Stop leaves the folder being emptied and every later item.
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

protected:
    QString windowTitle() const override;
    void promtFunction() override;
    void run() override;
    void tryList() override;

    void recursiveDelete(const QString &folder);
    void operationOnFile(const QString &path);
    void cannotDelete(const QString &path, bool folder);
    void badName(const QString &folder, const QString &name);
    // Puts the session back in the folder it was in before the walk, or the
    // nearest existing one above it.
    static void restoreCurrentDirectory(const FileSystemRef &fs, const QString &folder);

    QString m_currentDirectory; // worker
    bool m_hasSuccess = false;  // worker
    int m_cantdeletefolder = 0; // worker
    int m_badName = 0;          // worker
};

} // namespace pf
