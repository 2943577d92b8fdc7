#pragma once
// Copies local files and folders into a folder of a mounted file system.
// Items are compared with the listing of the folder they go into, by exact
// name (Readme and README are two files): a file that clashes asks whether
// to replace; a folder onto a folder says so and merges, and each file in
// it that clashes asks, as local copies do. Only folders that were there
// already are listed. The local walk never follows a link to a folder and never loops;
// a link to a file sends the file's contents; other special files (pipes,
// devices, sockets) are skipped with a prompt, since reading one may never end.
//
// Remote paths: the destination, "/", and the item's path below the folder
// holding the top-level item; a single "/" between the parts.
//
// Threads: as Operation.
#include "operation.h"

#include <QHash>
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
    // 0, or -1 when the server would not make the folder (the user was
    // told, unless stopped).
    int operationOnDirectory(const QString &relative);
    // What the server has under that name, from the listing of the folder
    // it goes into (only where that folder was there before the copy).
    enum class Existing { None, File, Folder, Unknown };
    Existing existingAt(const QString &relative) const;
    // What the server has under that name: the listing's answer, else (in
    // a folder that was there before the copy) the name looked up directly,
    // for what a listing leaves out (dot-files, an upload-only folder). An
    // item found so is added to the names. Unknown: *why says why.
    Existing lookedUpAt(const QString &relative, QString *why);
    // Whether to send a file, and whether it may replace one of its name;
    // the question is asked here for a file in a merged folder.
    enum class Send { Skip, New, Replace };
    Send replaceInside(const QString &relative);
    // The question for an item onto one of its name, by what is there
    // (Skip when a file and a folder meet: neither takes the other's place).
    Send askAboutExisting(const QString &itemLine, Existing at, bool localFolder, const QString &why);
    QString replaceQuestion() const;
    int operationOnFile(const QByteArray &local, const QString &relative);
    void skipSpecial(const QString &relative, const QString &why);
    // After a Stop: an item the walk did not reach, noted with the number of
    // files it holds (a file, or an empty folder, is one).
    void noteNotReached(const QByteArray &local, const QString &relative);
    quint64 itemsIn(const QByteArray &local);

    bool m_hasSuccess = false;  // worker
    bool m_inPlace = false;     // worker: the session overwrites a file it replaces as the data goes
    bool m_replacing = false;   // worker: the top-level item being sent replaces one of its name
    int m_alreadyExists = 0;    // worker: the answer about a file of the same name, when applied to all
    int m_folderExists = 0;     // worker: the answer about a folder of the same name (Merge), apart from files'
    int m_unknownExists = 0;    // worker: the answer about a name the server cannot be asked about
    int m_kindClash = 0;        // worker: the answer about a file onto a folder or a folder onto a file
    QHash<QString, bool> m_topChoices; // worker: top-level names asked about, and whether they may replace
    int m_serverError = 0;      // worker
    int m_special = 0;          // worker
    int m_noted = 0;            // worker: the answer to an upload's note, when applied to all
    std::vector<std::pair<dev_t, ino_t>> m_walking; // worker: folders being walked
    // worker: the names in each destination folder that existed before the
    // copy, by its path below the destination ("" the destination); a name
    // maps to whether it is a folder.
    QHash<QString, QHash<QString, bool>> m_existing;
};

} // namespace pf
