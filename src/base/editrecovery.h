#pragma once
// Edits of server files that never reached their server. A file of a server
// is edited as a copy in a private "edit-" folder of the running instance;
// beside the copy lies a small record (".pf-edit": where the copy came from
// and its size and time when it was fetched or last sent). When an instance
// ends without clearing its folder (a kill, a crash, a log-out), the
// clean-up of the next start moves every copy that differs from its record
// to the recovery folder under the user's data folder, with its record,
// instead of removing it; every start then offers it to the user until the
// user opens it or shows it in a panel ("Later" keeps the offer).
//
// Threads: any. The record of a copy is written by the thread that fetched
// or sent it; the clean-up runs off the main thread.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace pf::editrecovery {

// The name of the record in a copy's folder.
inline constexpr char kRecordName[] = ".pf-edit";

// The copy at localCopy (in its own private folder) was fetched from origin
// (what the user knows it by: a URL without password): its present size
// and time are what the server holds.
bool noteFetched(const QByteArray &localCopy, const QString &origin);
// The copy as it stands now reached its server.
bool noteSent(const QByteArray &localCopy);
// True when the copy differs from what its server was last known to hold
// (no record: false).
bool isUnsent(const QByteArray &localCopy);

struct Kept {
    QByteArray path; // the kept copy in the recovery folder (its bytes)
    QString origin; // where it came from
    QDateTime when; // when it was kept
};

// $XDG_DATA_HOME/paneflux/Recovered Edits
QString recoveryFolder();
// Moves every unsent copy out of an instance folder that is about to be
// removed (its "edit-" folders) into a new folder of its own in the
// recovery folder. Answers what was kept; a copy that could not be kept
// leaves *failed set (the instance folder must then stay).
QList<Kept> rescueFrom(const QByteArray &instanceFolder, bool *failed = nullptr);
// The kept copies whose offer the user has not ended: each start offers
// them again until the user opens one or shows it in a panel.
QList<Kept> unannounced();
// The user opened the kept copy at keptPath or showed it: it is not offered
// again. False when its record could not be written.
bool markTold(const QByteArray &keptPath);

} // namespace pf::editrecovery
