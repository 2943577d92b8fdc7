#pragma once
// Copies local files and folders into a folder of a mounted file system.
// Only top-level items are compared with the destination's listing, by
// exact name (Readme and README are two files); a clash asks whether to
// replace. The local walk never follows a link to a folder and never loops;
// a link to a file sends the file's contents; other special files (pipes,
// devices, sockets) are skipped with a prompt, since reading one may never end.
//
// Remote paths: the destination, "/", and the item's path below the folder
// holding the top-level item; a single "/" between the parts.
//
// Threads: as Operation.
#include "operation.h"

#include <sys/types.h>
#include <vector>

namespace pf {

class FSUpload : public Operation {
    Q_OBJECT
public:
    explicit FSUpload(QObject *parent = nullptr);

    // The remote path of a relative path below the destination.
    static QString remotePath(const QString &destination, const QString &relative);
    // A remote path as the user reads it (bytes that are not UTF-8 as escapes).
    static QString shown(const QString &remote);

protected:
    QString windowTitle() const override;
    void promtFunction() override;
    void run() override;
    void mainThreadCancel() override;
    void confirmationCancelled() override {}
    void tryList() override { copyingTick(false); }
    bool sendsToServer() const override { return isServer(); }

    quint64 sizeOf(const QByteArray &path);
    void recursiveProcess(const QByteArray &local, const QString &relative);
    int operationOnDirectory(const QString &relative);
    int operationOnFile(const QByteArray &local, const QString &relative);
    void skipSpecial(const QString &relative, const QString &why);
    // After a Stop: an item the walk did not reach, noted with the number of
    // files it holds (a file, or an empty folder, is one).
    void noteNotReached(const QByteArray &local, const QString &relative);
    quint64 itemsIn(const QByteArray &local);

    bool m_hasSuccess = false;  // worker
    bool m_inPlace = false;     // worker: the session overwrites a file it replaces as the data goes
    bool m_replacing = false;   // worker: the top-level item being sent replaces one of its name
    int m_alreadyExists = 0;    // worker
    int m_serverError = 0;      // worker
    int m_special = 0;          // worker
    int m_noted = 0;            // worker: the answer to an upload's note, when applied to all
    std::vector<std::pair<dev_t, ino_t>> m_walking; // worker: folders being walked
};

} // namespace pf
